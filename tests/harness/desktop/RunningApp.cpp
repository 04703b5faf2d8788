#include "harness/desktop/RunningApp.h"

#include <unistd.h>
#include <csignal>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include "harness/TestSupport.h"

using TestSupport::spinUntil;

namespace {

void setAccessibilityBus(bool enabled) {
    QDBusMessage set = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(enabled));
    QDBusConnection::sessionBus().call(set);
}

}  // namespace

void enableAccessibilityBus() {
    setAccessibilityBus(true);
}

void disableAccessibilityBus() {
    setAccessibilityBus(false);
}

RunningApp::RunningApp(const QProcessEnvironment& environment, const QStringList& arguments,
                       const QStringList& launcher) {
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&process_, &QProcess::readyRead,
                     [this] { log_ += QString::fromUtf8(process_.readAll()); });
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
    QStringList command = launcher;
    command << QStringLiteral(VOXMIRE_BINARY) << arguments;
    process_.start(command.takeFirst(), command);
}

RunningApp::~RunningApp() {
    if (process_.state() != QProcess::NotRunning)
        kill();
}

bool RunningApp::logged(const QString& line) {
    return spinUntil([&] { return log_.contains(line); }, kTimeout);
}

void RunningApp::kill() {
    process_.kill();
    process_.waitForFinished(5000);
}

void RunningApp::killGroup() {
    ::kill(-pid_t(process_.processId()), SIGKILL);
    process_.waitForFinished(5000);
}

int RunningApp::exitCode() {
    if (!spinUntil([&] { return process_.state() == QProcess::NotRunning; }, kTimeout))
        return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}
