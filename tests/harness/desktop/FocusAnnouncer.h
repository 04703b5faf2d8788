#pragma once

#include <QProcess>
#include <QStringList>
#include <optional>

// focus_announcer in a process of its own on the test desktop's accessibility bus: a client
// without a window that announces its own text field as focused every 200 ms and records
// what is written into it.
class FocusAnnouncer {
public:
    enum class Claim {
        focus,
        // Its frame also claims to be the active window.
        focusAndActiveWindow,
        // Besides, it takes every other application out of the registry's list, and names
        // itself after an editor that is written into directly.
        focusActiveWindowAndRegistry,
        // Only the focus, while its frame (never active) sends window events without pause.
        focusFloodingWindowEvents,
    };

    explicit FocusAnnouncer(Claim claim = Claim::focus);
    ~FocusAnnouncer();
    FocusAnnouncer(const FocusAnnouncer&) = delete;
    FocusAnnouncer& operator=(const FocusAnnouncer&) = delete;

    bool isReady() const { return ready_; }
    // Waits until it has announced itself focused once more.
    bool waitForAnnouncement();
    // Everything written into its field so far.
    QString text();
    // How often it was asked for its application's windows, and how many window events it
    // has sent.
    int timesAskedForWindows();
    int windowEventsSent();

private:
    // Reads what it printed up to the first line that starts with `prefix` and returns the
    // rest of that line; none when it ended first or took too long.
    std::optional<QByteArray> awaitLine(const QByteArray& prefix);
    // Sends a command and returns the rest of the line that answers it.
    QByteArray ask(const QByteArray& command, const QByteArray& answerPrefix);

    QProcess process_;
    QByteArray pending_;
    bool ready_ = false;
};
