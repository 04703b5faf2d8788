#include <gtest/gtest.h>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <limits>

#include "App/Pills/FloatingPanel.h"
#include "App/Pills/RecordingPill.h"
#include "App/Pills/WaveformView.h"
#include "Devices/AudioLevel.h"
#include "harness/fakes/FakeClock.h"

namespace {

using std::chrono::milliseconds;
using Mode = WaveformView::RenderMode;

class RecordingPillTest : public ::testing::Test {
protected:
    AudioLevel level;
    FakeClock clock;
    RecordingPill pill{level, clock};

    bool shown() const { return pill.panel() && pill.panel()->isVisible(); }
};

TEST(RecordingPillToken, AdvancesByOneWrapsAndSkipsZero) {
    using Token = RecordingPill::Token;
    constexpr Token largest = std::numeric_limits<Token>::max();
    for (const auto& [current, next] :
         {std::pair<Token, Token>{0, 1}, {1, 2}, {41, 42}, {largest - 1, largest}, {largest, 1}})
        EXPECT_EQ(RecordingPill::nextToken(current), next) << current;
}

TEST_F(RecordingPillTest, ShowClearsTheLevelsTakesATokenAndSitsAboveTheBottomEdge) {
    level.push(0.8f);
    pill.show();
    EXPECT_EQ(level.samples(), QList<float>(48, 0.0f));
    EXPECT_EQ(level.energy(), 0.0f);
    EXPECT_EQ(pill.sessionToken(), 1u);
    ASSERT_TRUE(shown());
    EXPECT_EQ(pill.waveformView()->renderMode(), Mode::recording);
    EXPECT_TRUE(pill.waveformView()->isAnimating());
    EXPECT_EQ(pill.panel()->windowOpacity(), 0.0) << "fades in from transparent";

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = pill.panel()->geometry();
    EXPECT_EQ(frame.size(), QSize(280, 36));
    EXPECT_EQ(frame.center().x(), screen->geometry().center().x());
    EXPECT_EQ(frame.bottom() + 1, screen->availableGeometry().bottom() + 1 - 28);
}

TEST(FloatingPanelScreen, ThePointerOutsideEveryScreenMeansThePrimaryScreen) {
    QScreen* primary = QGuiApplication::primaryScreen();
    QCursor::setPos(primary->geometry().center());
    EXPECT_EQ(FloatingPanel::screenUnderPointer(), primary);
    QCursor::setPos(-5000, -5000);
    ASSERT_EQ(QGuiApplication::screenAt(QCursor::pos()), nullptr);
    EXPECT_EQ(FloatingPanel::screenUnderPointer(), primary);
}

TEST_F(RecordingPillTest, ShowWhileShownStartsAFreshRecordingWithANewToken) {
    pill.show();
    EXPECT_EQ(pill.showProcessing(), std::optional<RecordingPill::Token>(1));
    EXPECT_EQ(pill.waveformView()->renderMode(), Mode::processing);
    level.push(0.5f);
    pill.show();
    EXPECT_EQ(pill.sessionToken(), 2u);
    EXPECT_EQ(pill.waveformView()->renderMode(), Mode::recording);
    EXPECT_EQ(pill.waveformView()->cachedSamples(), QList<float>(48, 0.0f));
}

TEST_F(RecordingPillTest, ProcessingNeedsAVisiblePill) {
    EXPECT_EQ(pill.showProcessing(), std::nullopt) << "never built";
    pill.show();
    pill.hide();
    clock.advance(milliseconds(200));
    EXPECT_FALSE(shown());
    EXPECT_FALSE(pill.waveformView()->isAnimating()) << "no frames while hidden";
    EXPECT_EQ(pill.showProcessing(), std::nullopt);
    EXPECT_EQ(pill.waveformView()->renderMode(), Mode::recording);
}

TEST_F(RecordingPillTest, ATakeHidesThePillOnlyWhileItsTokenIsCurrent) {
    pill.show();
    const auto olderTake = pill.showProcessing();
    pill.show();
    const auto newerTake = pill.showProcessing();
    pill.hideForTake(olderTake);
    clock.advance(milliseconds(500));
    EXPECT_TRUE(shown()) << "the older take leaves the newer pill alone";
    pill.hideForTake(std::nullopt);
    clock.advance(milliseconds(500));
    EXPECT_TRUE(shown()) << "a take without a token hides nothing";
    pill.hideForTake(newerTake);
    clock.advance(milliseconds(200));
    EXPECT_FALSE(shown());
}

TEST_F(RecordingPillTest, AFadeOutEndingAfterANewShowKeepsTheNewPill) {
    pill.show();
    pill.hide();
    clock.advance(milliseconds(120));
    pill.show();
    clock.advance(milliseconds(200));
    EXPECT_TRUE(shown());
    EXPECT_TRUE(pill.waveformView()->isAnimating());
}

TEST(WaveformView, SilenceIsAThinLensAndTheNewestLevelSitsInTheCentre) {
    QList<float> samples(48, 0.0f);
    const QRectF silence = WaveformView::waveformPath(samples, 280, 36, 0).boundingRect();
    EXPECT_NEAR(silence.height(), 2 * 0.5, 1e-9) << "the breathing base at t = 0";
    EXPECT_NEAR(silence.left(), 0, 1e-9);
    EXPECT_NEAR(silence.right(), 280, 1e-9);

    samples.last() = 0.5f;
    const QRectF loud = WaveformView::waveformPath(samples, 280, 36, 0).boundingRect();
    EXPECT_NEAR(loud.height(), 2 * (19 * 0.5 + 0.5), 1e-6);
    EXPECT_NEAR(loud.center().y(), 18, 1e-9);
}

TEST(WaveformView, LevelsOlderThanTheNewest26NeverShape) {
    QList<float> samples(48, 0.1f);
    const QPainterPath before = WaveformView::waveformPath(samples, 280, 36, 1.0);
    // Index 22 lands on the outline's tips, where the thickness tapers to nothing.
    for (int i = 0; i <= 22; ++i)
        samples[i] = 0.9f;
    EXPECT_TRUE(WaveformView::waveformPath(samples, 280, 36, 1.0) == before);
    samples[23] = 0.9f;
    EXPECT_FALSE(WaveformView::waveformPath(samples, 280, 36, 1.0) == before);
}

TEST(WaveformView, ProcessingWaveStaysWithinItsBand) {
    for (const double t : {0.0, 0.37, 5.2}) {
        const QList<float> wave = WaveformView::processingSamples(t);
        ASSERT_EQ(wave.size(), 48);
        for (const float v : wave) {
            EXPECT_GE(v, 0.06f - 1e-6f);
            EXPECT_LE(v, 0.26f + 1e-6f);
        }
    }
    EXPECT_NE(WaveformView::processingSamples(0), WaveformView::processingSamples(0.5));
}

}  // namespace
