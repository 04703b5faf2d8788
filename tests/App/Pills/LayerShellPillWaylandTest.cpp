#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>

#include "App/Pills/FloatingPanel.h"
#include "harness/TestSupport.h"
#include "harness/fakes/FakeClock.h"

namespace {

using TestSupport::spinUntil;
using namespace std::chrono_literals;

// A solid card the size of its panel.
class Card : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(200, 30, 30)); }
};

QImage screenshot(const QString& name) {
    QDir().mkpath(VOXMIRE_TEST_ARTIFACTS);
    const QString path = QStringLiteral(VOXMIRE_TEST_ARTIFACTS "/") + name;
    if (QProcess::execute("grim", {path}) != 0)
        return {};
    return QImage(path);
}

// Inside scripts/wayland-desktop.sh (sway offers the layer shell): the panel floats where
// it was placed, over a focused field that keeps the focus, and lets the pointer through.
TEST(LayerShellPill, floatsAtItsPlaceOverTheFocusedWindowWithoutTakingTheFocus) {
    QLineEdit field;
    field.show();
    ASSERT_TRUE(spinUntil([&] { return field.isActiveWindow(); }));

    FakeClock clock;
    FloatingPanel panel(FloatingPanel::Input::passThrough, clock);
    panel.setContentView(new Card);
    panel.resize(200, 40);
    panel.move(300, 700);
    panel.fadeIn(0ms);

    QImage shot;
    ASSERT_TRUE(spinUntil(
        [&] {
            shot = screenshot("layer-shell-pill.png");
            return !shot.isNull() && shot.pixelColor(400, 720) == QColor(200, 30, 30);
        },
        5s));
    EXPECT_NE(shot.pixelColor(290, 720), QColor(200, 30, 30));
    EXPECT_TRUE(field.isActiveWindow());

    bool finished = false;
    panel.fadeOut(0ms, [&] { finished = true; });
    clock.advance(0ms);
    ASSERT_TRUE(finished);
    ASSERT_TRUE(spinUntil(
        [&] {
            shot = screenshot("layer-shell-pill-gone.png");
            return !shot.isNull() && shot.pixelColor(400, 720) != QColor(200, 30, 30);
        },
        5s));
}

}  // namespace
