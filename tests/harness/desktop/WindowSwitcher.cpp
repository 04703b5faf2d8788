#include "harness/desktop/WindowSwitcher.h"

#include "harness/TestSupport.h"

namespace {

const QString otherTitle = QStringLiteral("Elsewhere");

}  // namespace

WindowSwitcher::WindowSwitcher(bool wayland)
    : wayland_(wayland),
      other_(QStringLiteral("zenity"),
             {QStringLiteral("--info"), QStringLiteral("--title=") + otherTitle,
              QStringLiteral("--text=") + otherTitle}) {}

bool WindowSwitcher::away() {
    // The other window may still be on its way at the first switch.
    return TestSupport::spinUntil(
        [&] { return backTo(wayland_ ? QStringLiteral("zenity") : QStringLiteral("Zenity")); });
}

bool WindowSwitcher::backTo(const QString& appId) {
    const QString exactly = QLatin1Char('^') + appId + QLatin1Char('$');
    QProcess command;
    command.setStandardOutputFile(QProcess::nullDevice());
    if (wayland_)
        command.start(QStringLiteral("swaymsg"),
                      {QStringLiteral("[app_id=\"%1\"] focus").arg(exactly)});
    else
        command.start(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
             exactly, QStringLiteral("windowactivate"), QStringLiteral("--sync"),
             QStringLiteral("windowfocus"), QStringLiteral("--sync")});
    return command.waitForFinished(30000) && command.exitStatus() == QProcess::NormalExit &&
           command.exitCode() == 0;
}
