#include <gtest/gtest.h>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBoundaryFinder>

#include "App/Pills/FloatingPanel.h"
#include "App/Pills/PartialLabel.h"
#include "App/Pills/PartialView.h"
#include "harness/fakes/FakeClock.h"

namespace {

using std::chrono::milliseconds;

// A family emoji (seven code units, one character) and an "e" with two combining marks.
const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
const QString accented = QString::fromUtf8("e\u0301\u0323");

class PartialLabelTest : public ::testing::Test {
protected:
    FakeClock clock;
    PartialLabel label{clock};

    bool shown() const { return label.panel() && label.panel()->isVisible(); }
    void setPartial(const QString& text) {
        label.contentView()->setText(text);
        label.relayout();
    }
};

TEST(PartialLabelWidth, EstimatedFromTheCharacterCountWithinItsBounds) {
    for (const auto& [characters, width] :
         {std::pair<qsizetype, double>{0, 140}, {14, 140}, {15, 144.5}, {20, 182}, {500, 1000}})
        EXPECT_DOUBLE_EQ(PartialLabel::widthFor(characters, 1000), width) << characters;
}

TEST_F(PartialLabelTest, AnEmptyLabelIsTheMinimumWidthJustAboveTheRecordingPill) {
    label.show(QString());
    ASSERT_TRUE(shown());
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = label.panel()->geometry();
    EXPECT_EQ(frame.size(), QSize(140, 32));
    EXPECT_EQ(frame.bottom() + 1, screen->availableGeometry().bottom() + 1 - 76);
    EXPECT_EQ(frame.center().x(), screen->geometry().center().x());
}

TEST_F(PartialLabelTest, WidthCountsUserPerceivedCharacters) {
    label.show(QString());
    setPartial(family.repeated(15));
    EXPECT_EQ(label.panel()->width(), qRound(144.5));
    setPartial(accented.repeated(20));
    EXPECT_EQ(label.panel()->width(), 182);
    setPartial(QString("word ").repeated(400));
    EXPECT_EQ(label.panel()->width(),
              qRound(0.85 * QGuiApplication::primaryScreen()->availableGeometry().width()));
}

TEST_F(PartialLabelTest, ALongTextLosesItsBeginningBetweenWholeCharacters) {
    const QFontMetricsF metrics(PartialView::labelFont());
    const QString newest = "the newest words";
    for (const QString& filler : {family, accented}) {
        const QString text = filler.repeated(40) + newest;
        const QString shown = PartialView::headElided(text, metrics, 160);
        ASSERT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(newest));
        const QString kept = shown.mid(1);
        ASSERT_TRUE(text.endsWith(kept));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(text.size() - kept.size());
        EXPECT_TRUE(finder.isAtBoundary()) << "no character is cut apart";
    }
    EXPECT_EQ(PartialView::headElided("short", metrics, 160), "short");
}

TEST_F(PartialLabelTest, AnUndisturbedHideEmptiesTheText) {
    label.show(QString());
    setPartial("hello there");
    label.hide();
    clock.advance(milliseconds(200));
    EXPECT_FALSE(shown());
    EXPECT_EQ(label.contentView()->text(), QString());
}

TEST_F(PartialLabelTest, AShowDuringTheFadeOutKeepsTheLabelAndItsNewText) {
    label.show(QString());
    setPartial("first take");
    label.hide();
    clock.advance(milliseconds(100));
    label.show("second");
    clock.advance(milliseconds(200));
    EXPECT_TRUE(shown());
    EXPECT_EQ(label.contentView()->text(), "second");
}

TEST_F(PartialLabelTest, NothingHappensBeforeTheFirstShow) {
    label.relayout();
    label.hide();
    EXPECT_EQ(label.panel(), nullptr);
    EXPECT_EQ(label.contentView(), nullptr);
}

}  // namespace
