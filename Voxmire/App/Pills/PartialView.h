#pragma once

#include <QString>
#include <QWidget>

class QFontMetricsF;

// The live preview's content: a dark translucent rounded label with one centred line of
// white text. A text too long for it loses its beginning, so the newest words stay in view.
class PartialView : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 10;

    explicit PartialView(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    // The label's font: the system font at 14 pixels, medium weight.
    static QFont labelFont();
    // `text` when it fits `width`, else its end behind "…", cut between whole characters.
    static QString headElided(const QString& text, const QFontMetricsF& metrics, double width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};
