#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "Support/Clock.h"

// The status menu's status line: an error, a note or a message flashed for a while. A
// timed clear removes the line only while it still shows the text that started it.
class StatusLine : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Clock& clock;
        // The error pill with its text, for the given seconds.
        std::function<void(const QString& text, double seconds)> showPill;
        // Telemetry's "error_encountered" with its category and reason.
        std::function<void(const QVariantMap& properties)> reportError;
    };

    static constexpr Clock::Duration autoClearDelay = std::chrono::seconds(4);
    static constexpr double pillSeconds = 8;
    static constexpr double stickyPillSeconds = 16;

    explicit StatusLine(Dependencies dependencies);

    const std::optional<QString>& text() const { return text_; }

    // Shows the message on the line and in the error pill (or `pillText` there), logs it and
    // reports it; with `autoClear` the line goes after 4 s and the pill after 8 s, otherwise
    // the line stays and the pill lasts 16 s.
    void showError(const QString& message, const std::optional<QString>& pillText, bool autoClear);
    // Shows the message on the line for the given seconds; no log, pill or telemetry.
    void flashStatus(const QString& message, double seconds);
    // Shows the message on the line until something replaces it; empty clears the line.
    void setText(const QString& message);
    // Clears the line when it still shows `message`.
    void clearIfUnchanged(const QString& message);

signals:
    // The line changed: the menu is rebuilt.
    void changed();

private:
    void set(const QString& message);
    void clearLater(const QString& message, Clock::Duration delay);

    Dependencies d_;
    std::optional<QString> text_;
};
