/*
 * Renders the tray glyph off screen and checks single pixels and sums of alpha in place of
 * reference pictures. The tests of shape draw in black through one helper, so only phase and badge
 * vary between images. The tests of colour and counter go through the icon instead, as a 44 by 44
 * pixmap converted to ARGB32 before its pixels are read.
 */
#include <gtest/gtest.h>
#include <QDir>

#include "App/Tray/StatusGlyph.h"

namespace {

using Phase = DictationOrchestrator::Phase;

// Pixels of the 2x image (44 by 44): beside the centre, off the pen's shaft; in the badge.
constexpr QPoint besideCentre(24, 20);
constexpr QPoint inBadge(37, 37);

int alphaAt(const QImage& image, QPoint pixel) {
    return qAlpha(image.pixel(pixel));
}

// The sum of alpha grows with the stroked area and counts soft edges in part, so two images of one
// size can be compared for line thickness without naming a pixel.
long ink(const QImage& image) {
    long sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y));
    return sum;
}

QImage render(Phase phase, bool badge) {
    return StatusGlyph::image(phase, badge, Qt::black);
}

TEST(StatusGlyphTest, CentreDotOnlyWhileTranscribingBadgeOnlyWithSavedAudio) {
    struct Case {
        Phase phase;
        bool badge;
    };
    for (const Case c : {Case{Phase::idle, false}, Case{Phase::idle, true},
                         Case{Phase::recording, false}, Case{Phase::recording, true},
                         Case{Phase::transcribing, false}, Case{Phase::transcribing, true}}) {
        const QImage image = render(c.phase, c.badge);
        const bool transcribing = c.phase == Phase::transcribing;
        // Phase times two plus the badge gives each of the six cases its own number in a failure
        // message.
        SCOPED_TRACE(static_cast<int>(c.phase) * 2 + c.badge);
        // Read with the next check, this leaves a gap: an alpha of 150 fails in both cases, so a
        // half-drawn dot is never accepted.
        EXPECT_EQ(alphaAt(image, besideCentre) > 200, transcribing);
        EXPECT_EQ(alphaAt(image, besideCentre) < 100, !transcribing);
        EXPECT_EQ(alphaAt(image, inBadge) > 200, c.badge);
        EXPECT_EQ(alphaAt(image, inBadge), c.badge ? 255 : 0);
    }
}

TEST(StatusGlyphTest, RingIsThickestWhileRecording) {
    EXPECT_GT(ink(render(Phase::recording, false)), ink(render(Phase::idle, false)));
}

TEST(StatusGlyphTest, PenNibPointsUpAndItsEndIsBelowTheRing) {
    const QImage image = render(Phase::idle, false);
    // The nib near the top edge, the rounded end in the lower half, nothing in the corners.
    EXPECT_GT(alphaAt(image, QPoint(22, 5)), 100);
    EXPECT_GT(alphaAt(image, QPoint(22, 36)), 100);
    EXPECT_EQ(alphaAt(image, QPoint(2, 2)), 0);
    EXPECT_EQ(alphaAt(image, QPoint(41, 2)), 0);
}

TEST(StatusGlyphTest, VariantsDrawInTheColourOfThePanel) {
    const auto strokeColour = [](bool darkPanel) {
        const QImage image = StatusGlyph::icon(Phase::idle, false, darkPanel)
                                 .pixmap(QSize(44, 44))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        // On the pen's shaft, below the ring.
        const QRgb pixel = image.pixel(22, 34);
        // Full opacity shows that the sample lies inside the stroke and not on its soft edge, so
        // the lightness below is that of the stroke itself.
        EXPECT_EQ(qAlpha(pixel), 255);
        return QColor::fromRgb(pixel).lightness();
    };
    EXPECT_GT(strokeColour(true), 200);
    EXPECT_LT(strokeColour(false), 60);
    EXPECT_EQ(StatusGlyph::accessibleDescription(true),
              QStringLiteral("Voxmire — a saved dictation is waiting to retry"));
    EXPECT_EQ(StatusGlyph::accessibleDescription(false), QStringLiteral("Voxmire"));
}

TEST(StatusGlyphTest, TheRecordingCounterSitsOnAPlateAtTheFootOnly) {
    const auto pixels = [](const QString& counter) {
        return StatusGlyph::icon(Phase::recording, false, false, counter)
            .pixmap(QSize(44, 44))
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    };
    const QImage plain = pixels(QString());
    const QImage counted = pixels(QStringLiteral("0:07"));
    // The plate is light behind the dark digits and covers the foot's corners.
    EXPECT_EQ(qAlpha(plain.pixel(2, 42)), 0);
    EXPECT_GT(qAlpha(counted.pixel(2, 42)), 200);
    EXPECT_GT(QColor::fromRgb(counted.pixel(2, 42)).lightness(), 200);
    // Above the plate the glyph is untouched.
    EXPECT_EQ(plain.copy(0, 0, 44, 24), counted.copy(0, 0, 44, 24));
}

}  // namespace
