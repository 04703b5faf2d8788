#include <gtest/gtest.h>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "App/Pills/ErrorPill.h"
#include "App/Pills/LearnedTermPill.h"
#include "App/Pills/MessagePillView.h"
#include "App/Pills/RecoveryPill.h"
#include "harness/fakes/FakeClock.h"

namespace {

using std::chrono::milliseconds;

bool shown(const MessagePill& pill) {
    return pill.panel() && pill.panel()->isVisible();
}

void click(QWidget* view, QPoint pressAt, QPoint releaseAt) {
    QTest::mousePress(view, Qt::LeftButton, {}, pressAt);
    QTest::mouseRelease(view, Qt::LeftButton, {}, releaseAt);
}

void clickInside(QWidget* view) {
    click(view, view->rect().center(), view->rect().center());
}

class MessagePillsTest : public ::testing::Test {
protected:
    FakeClock clock;
    ErrorPill error{clock};
    RecoveryPill recovery{error, clock};
    LearnedTermPill learned{error, clock};
    int copies = 0;
    bool copyResult = true;
    RecoveryPill::CopyAction copy = [this] {
        ++copies;
        return copyResult;
    };
};

TEST_F(MessagePillsTest, ErrorPillSitsAboveTheRecordingPillAndHidesAfterItsTime) {
    error.show("Microphone unavailable.", 8);
    ASSERT_TRUE(shown(error));
    EXPECT_EQ(error.contentView()->text(), "Microphone unavailable.");
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = error.panel()->geometry();
    EXPECT_EQ(frame.bottom() + 1, screen->availableGeometry().bottom() + 1 - 74);
    EXPECT_LE(std::abs(frame.center().x() - screen->geometry().center().x()), 1);
    EXPECT_EQ(frame.height(), 44);
    clock.advance(milliseconds(8000));
    EXPECT_TRUE(shown(error)) << "fading out";
    clock.advance(milliseconds(200));
    EXPECT_FALSE(shown(error));
}

TEST_F(MessagePillsTest, ASecondErrorReplacesTheFirstAndRestartsItsTime) {
    error.show("First", 8);
    clock.advance(milliseconds(5000));
    error.show("A much longer second message", 8);
    EXPECT_EQ(error.contentView()->text(), "A much longer second message");
    EXPECT_EQ(error.panel()->windowOpacity(), 0.0);
    clock.advance(milliseconds(5000));
    EXPECT_TRUE(shown(error)) << "the first timer was cancelled";
    clock.advance(milliseconds(3200));
    EXPECT_FALSE(shown(error));
}

TEST_F(MessagePillsTest, ALongMessageShowsTwoLinesCutAtTheEndInAPillAtMostSixTenthsWide) {
    const QString message = QString("This sentence is rather long and keeps going. ").repeated(12);
    const int screenWidth = 800;
    const QSize size = MessagePill::sizeFor(message, screenWidth);
    EXPECT_EQ(size.width(), qRound(0.6 * screenWidth));
    EXPECT_GT(size.height(), 44) << "measured on every line";
    EXPECT_EQ(MessagePill::sizeFor(message.repeated(20), screenWidth).height(), 220)
        << "within a box 200 high";
    const QStringList lines = MessagePillView::visibleLines(
        message, QFontMetricsF(MessagePillView::messageFont()), size.width() - 32);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(message.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_EQ(
        MessagePillView::visibleLines("Short", QFontMetricsF(MessagePillView::messageFont()), 400),
        QStringList{"Short"});
}

TEST_F(MessagePillsTest, RecoveryAndLearnedTermFadeOutTheErrorButNotTheOtherWayRound) {
    error.show("Transcription failed.", 16);
    recovery.show("the undelivered text", copy, 30);
    clock.advance(milliseconds(200));
    EXPECT_FALSE(shown(error));
    EXPECT_TRUE(shown(recovery));

    error.show("Another error", 16);
    learned.show("Quillon", [] {});
    clock.advance(milliseconds(200));
    EXPECT_FALSE(shown(error));
    EXPECT_TRUE(shown(recovery)) << "separate panels";
    EXPECT_TRUE(shown(learned));

    error.show("A third error", 16);
    clock.advance(milliseconds(200));
    EXPECT_TRUE(shown(error));
    EXPECT_TRUE(shown(recovery));
}

TEST_F(MessagePillsTest, RecoveryPillCopiesOnceAndHidesThreeSecondsAfterTheClick) {
    recovery.show("the undelivered text", copy, 30);
    const QRect before = recovery.panel()->geometry();
    clock.advance(milliseconds(10000));
    clickInside(recovery.contentView());
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(recovery.contentView()->text(), "Copied — paste anywhere with Ctrl+V");
    const QRect after = recovery.panel()->geometry();
    EXPECT_LE(std::abs(after.center().x() - before.center().x()), 1);
    EXPECT_EQ(after.bottom(), before.bottom());

    clickInside(recovery.contentView());
    EXPECT_EQ(copies, 1);
    clock.advance(milliseconds(3200));
    EXPECT_FALSE(shown(recovery));
}

TEST_F(MessagePillsTest, ACopyWithNothingLeftSaysSo) {
    copyResult = false;
    recovery.show("gone", copy, 30);
    clickInside(recovery.contentView());
    EXPECT_EQ(recovery.contentView()->text(), "Already cleared — check the Voxmire menu");
}

TEST_F(MessagePillsTest, PressingOnThePillAndReleasingOutsideCopiesNothing) {
    recovery.show("the undelivered text", copy, 30);
    MessagePillView* view = recovery.contentView();
    click(view, view->rect().center(), view->rect().bottomRight() + QPoint(20, 20));
    EXPECT_EQ(copies, 0);
    EXPECT_FALSE(view->isPressed());
    clickInside(view);
    EXPECT_EQ(copies, 1);
}

TEST_F(MessagePillsTest, ANewOfferDropsTheUnusedActionAndADismissalDropsItToo) {
    int firstCopies = 0;
    recovery.show(
        "first", [&] { return ++firstCopies > 0; }, 30);
    recovery.show("second", copy, 30);
    clickInside(recovery.contentView());
    EXPECT_EQ(firstCopies, 0);
    EXPECT_EQ(copies, 1);

    recovery.show("third", copy, 30);
    clock.advance(milliseconds(30000));
    clickInside(recovery.contentView());
    EXPECT_EQ(copies, 1) << "expired pills act no more";
}

TEST_F(MessagePillsTest, LearnedTermOffersUndoForTwelveSeconds) {
    int undos = 0;
    learned.show("Quillon", [&] { ++undos; });
    EXPECT_EQ(learned.contentView()->text(), "Learned “Quillon” — click to undo");
    clock.advance(milliseconds(11000));
    clickInside(learned.contentView());
    clickInside(learned.contentView());
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(learned.contentView()->text(), "Removed — Voxmire won't learn it again");
    clock.advance(milliseconds(3200));
    EXPECT_FALSE(shown(learned));

    learned.show("Quillon", [&] { ++undos; });
    clock.advance(milliseconds(12200));
    EXPECT_FALSE(shown(learned));
}

TEST(RecoveryPillLabel, SingularUpToOneThenTheCount) {
    for (const auto& [count, label] :
         {std::pair<qint64, const char*>{-3, "Saved a take that didn't transcribe"},
          {0, "Saved a take that didn't transcribe"},
          {1, "Saved a take that didn't transcribe"},
          {2, "Saved 2 takes that didn't transcribe"},
          {1234, "Saved 1234 takes that didn't transcribe"}})
        EXPECT_EQ(RecoveryPill::savedTakesLabel(count), label) << count;
}

}  // namespace
