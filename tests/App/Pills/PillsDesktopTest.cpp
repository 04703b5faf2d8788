#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "App/Pills/ErrorPill.h"
#include "App/Pills/FloatingPanel.h"
#include "App/Pills/MessagePillView.h"
#include "App/Pills/PartialLabel.h"
#include "App/Pills/PartialView.h"
#include "App/Pills/RecordingPill.h"
#include "App/Pills/RecoveryPill.h"
#include "Devices/AudioLevel.h"
#include "Support/Clock.h"
#include "harness/TestSupport.h"
#include "harness/desktop/PrivateXServer.h"

namespace {

using std::chrono::milliseconds;

constexpr char childMarker[] = "VOXMIRE_PILLS_PRIVATE_DESKTOP";

// Runs the current test again in a child process on a desktop of its own (Xvfb with
// openbox), where windows of tests running in parallel can neither take the focus nor
// cover the pills. True in the child, which runs the test's body; the parent only
// reports the child's outcome.
bool inPrivateDesktop() {
    if (qEnvironmentVariableIsSet(childMarker))
        return true;
    PrivateXServer server;
    if (!server.start()) {
        ADD_FAILURE() << "no private X server";
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromLatin1(server.name()));
    environment.insert(childMarker, "1");
    QProcess windowManager;
    windowManager.setProcessEnvironment(environment);
    windowManager.start("openbox", {});
    const bool managed = TestSupport::spinUntil([&] {
        QProcess xprop;
        xprop.setProcessEnvironment(environment);
        xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        xprop.waitForFinished();
        return xprop.readAllStandardOutput().contains("window id");
    });
    EXPECT_TRUE(managed) << "openbox did not start";

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    const bool finished = child.waitForFinished(90'000);
    const QByteArray output = child.readAll();
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << output.toStdString();
    windowManager.terminate();
    windowManager.waitForFinished();
    return false;
}

// A normal application window whose text field holds the keyboard focus, as the
// application the user dictates into would.
class PillsDesktopTest : public ::testing::Test {
protected:
    void openFocusedField() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(&field);
        // Spread over the screen, so that the pills float above the focused application.
        layout->addStretch();
        window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        window.setStyleSheet("background: " + background.name() + ";");
        window.show();
        window.activateWindow();
        field.setFocus();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return fieldHasFocus(); }));
        QDir().mkpath(artifacts());
    }

    bool fieldHasFocus() const {
        return QGuiApplication::focusWindow() == window.windowHandle() &&
               QApplication::focusWidget() == &field && window.isActiveWindow();
    }

    static QString artifacts() { return QStringLiteral(VOXMIRE_TEST_ARTIFACTS); }

    // Lets the pill fade in and be drawn, checks that the field kept the focus, saves a
    // screenshot of the bottom of the screen, and answers the pill's part of it.
    QImage settleAndCapture(QWidget* panel, const QString& name) {
        TestSupport::spinUntil([] { return false; }, milliseconds(400));
        EXPECT_TRUE(panel->isVisible()) << name.toStdString();
        EXPECT_TRUE(fieldHasFocus()) << name.toStdString() << " took the focus";
        const QString state = windowState(*panel);
        EXPECT_TRUE(state.contains("_NET_WM_STATE_SKIP_TASKBAR") &&
                    state.contains("_NET_WM_STATE_SKIP_PAGER") &&
                    state.contains("_NET_WM_STATE_ABOVE"))
            << name.toStdString() << ": " << state.toStdString();
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect strip(0, screen->geometry().height() - 160, screen->geometry().width(), 160);
        const QPixmap shot =
            screen->grabWindow(0, strip.x(), strip.y(), strip.width(), strip.height());
        EXPECT_TRUE(shot.save(artifacts() + "/" + name + ".png")) << name.toStdString();
        return screen->grabWindow(0, panel->x(), panel->y(), panel->width(), panel->height())
            .toImage();
    }

    // The window's EWMH state as the window manager sees it.
    static QString windowState(const QWidget& window) {
        QProcess xprop;
        xprop.start("xprop", {"-id", QString::number(window.winId()), "_NET_WM_STATE"});
        xprop.waitForFinished();
        return QString::fromUtf8(xprop.readAllStandardOutput());
    }

    // How many distinct colours the pill's pixels hold: a drawn pill has many.
    static int colourCount(const QImage& image) {
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        return colours.size();
    }

    const QColor background{0xd8, 0xdd, 0xe6};
    QWidget window;
    QLineEdit field;
};

TEST_F(PillsDesktopTest, EachPillShowsWithoutTakingTheFocusFromTheTextField) {
    if (!inPrivateDesktop())
        return;
    openFocusedField();
    AudioLevel level;
    RecordingPill recording(level, Clock::system());
    recording.show();
    for (int i = 0; i < 48; ++i)
        level.push(0.35f * float(std::abs(std::sin(i * 0.4))) + 0.05f);
    const QImage recordingImage = settleAndCapture(recording.panel(), "recording-pill");
    EXPECT_GT(colourCount(recordingImage), 8);
    // The test desktop has no compositor: each window is cut to what it draws, so the
    // application shows through around it instead of black.
    EXPECT_EQ(QColor(recordingImage.pixel(0, 0)), background);

    ASSERT_TRUE(recording.showProcessing().has_value());
    EXPECT_GT(colourCount(settleAndCapture(recording.panel(), "processing-pill")), 8);
    recording.hide();

    ErrorPill error(Clock::system());
    error.show("Couldn't reach the transcription service. Check your connection.", 16);
    const QImage errorImage = settleAndCapture(error.panel(), "error-pill");
    EXPECT_GT(colourCount(errorImage), 8);
    EXPECT_EQ(QColor(errorImage.pixel(0, 0)), background);
    error.fadeOut();

    PartialLabel label(Clock::system());
    label.show(QString());
    label.contentView()->setText("so the words appear as they are heard");
    label.relayout();
    const QImage labelImage = settleAndCapture(label.panel(), "live-label");
    EXPECT_GT(colourCount(labelImage), 8);
    EXPECT_EQ(QColor(labelImage.pixel(0, 0)), background);
    label.hide();

    TestSupport::spinUntil([&] { return !label.panel()->isVisible(); });
    EXPECT_TRUE(fieldHasFocus());
}

TEST_F(PillsDesktopTest, ARealClickOnTheRecoveryPillCopiesAndLeavesTheFocusAlone) {
    if (!inPrivateDesktop())
        return;
    openFocusedField();
    ErrorPill error(Clock::system());
    RecoveryPill recovery(error, Clock::system());
    int copies = 0;
    recovery.show(
        "Saved to the Voxmire menu: click to copy", [&] { return ++copies > 0; }, 30);
    TestSupport::spinUntil([] { return false; }, milliseconds(400));
    const QPoint centre = recovery.panel()->geometry().center();
    QProcess::execute("xdotool", {"mousemove", QString::number(centre.x()),
                                  QString::number(centre.y()), "click", "1"});
    EXPECT_TRUE(TestSupport::spinUntil([&] { return copies == 1; }));
    EXPECT_EQ(recovery.contentView()->text(), "Copied — paste anywhere with Ctrl+V");
    settleAndCapture(recovery.panel(), "recovery-pill-after-click");
}

}  // namespace
