#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QFontMetricsF;

// The content of the message pills: a light rounded card with a soft violet glow and a
// message of at most two lines, cut at the end of the second. A view with a click action
// darkens while pressed and acts on a release inside it only.
class MessagePillView : public QWidget {
    Q_OBJECT
public:
    // The card inside the view's bounds, with the room around it for its glow.
    static constexpr double cardInset = 2;
    static constexpr double cardRadius = 12;

    explicit MessagePillView(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setOnClick(std::function<void()> onClick);
    bool isPressed() const { return pressed_; }

    // The message's font: the system font at 13 pixels, medium weight.
    static QFont messageFont();
    // The two visible lines of `text` wrapped at `width`, the second cut with "…" when
    // the text goes on.
    static QStringList visibleLines(const QString& text, const QFontMetricsF& metrics,
                                    double width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString text_;
    std::function<void()> onClick_;
    bool pressed_ = false;
};
