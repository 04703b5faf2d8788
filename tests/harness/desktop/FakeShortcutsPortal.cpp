#include "harness/desktop/FakeShortcutsPortal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <csignal>

#include "harness/TestSupport.h"

namespace {

const QString backendName = QStringLiteral("org.freedesktop.impl.portal.desktop.voxmiretest");
const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
// The portal picks the backend whose UseIn names its desktop.
const QString testDesktop = QStringLiteral("voxmire-test");

QDBusMessage control(const QString& method, const QString& id = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        backendName, QStringLiteral("/control"),
        QStringLiteral("com.voxmire.test.FakeGlobalShortcuts"), method);
    if (!id.isEmpty())
        call << id;
    return QDBusConnection::sessionBus().call(call);
}

bool owned(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
}

// The process that owns `name` on the bus, or 0.
qint64 ownerProcess(const QString& name) {
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(name);
    return pid.isValid() ? pid.value() : 0;
}

// A GTK program of an earlier test has the bus start a frontend of its own, without our
// backend, which stays: as the name's owner it would answer until ours took the name over,
// and waiting in the name's queue it would take the name whenever ours leaves. Ended first.
void endOtherFrontends() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListQueuedOwners"));
    call << portalName;
    const QDBusReply<QStringList> owners = QDBusConnection::sessionBus().call(call);
    for (const QString& owner : owners.value()) {
        if (const qint64 pid = ownerProcess(owner))
            ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
    TestSupport::spinUntil([] { return !owned(portalName); });
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

}  // namespace

FakeShortcutsPortal::FakeShortcutsPortal(bool withBackend) {
    ready_ = (!withBackend || startBackend()) && startPortal();
}

FakeShortcutsPortal::~FakeShortcutsPortal() {
    stopPortal();
    stop(backend_);
    // The next test's portal claims the name afresh.
    TestSupport::spinUntil([] { return !owned(portalName) && !owned(backendName); });
}

bool FakeShortcutsPortal::startBackend() {
    QFile description(portals_.filePath(QStringLiteral("voxmiretest.portal")));
    if (!description.open(QIODevice::WriteOnly))
        return false;
    description.write(QStringLiteral("[portal]\nDBusName=%1\n"
                                     "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;\n"
                                     "UseIn=%2\n")
                          .arg(backendName, testDesktop)
                          .toUtf8());
    description.close();
    backend_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    backend_.start(QStringLiteral(FAKE_GLOBAL_SHORTCUTS_BACKEND), {backendName});
    return backend_.waitForReadyRead(10000) && backend_.readLine().trimmed() == "ready";
}

bool FakeShortcutsPortal::startPortal() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), testDesktop);
    environment.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), portals_.path());
    portal_.setProcessEnvironment(environment);
    portal_.setProcessChannelMode(QProcess::ForwardedChannels);
    endOtherFrontends();
    portal_.start(QStringLiteral("/usr/libexec/xdg-desktop-portal"), {QStringLiteral("--replace")});
    // Ours, not another that got there first.
    return portal_.waitForStarted(10000) &&
           TestSupport::spinUntil([&] { return ownerProcess(portalName) == portal_.processId(); });
}

bool FakeShortcutsPortal::turnDownBindings() const {
    return control(QStringLiteral("TurnDown")).type() == QDBusMessage::ReplyMessage;
}

int FakeShortcutsPortal::bindRequests() const {
    const QDBusReply<int> reply = control(QStringLiteral("BindRequests"));
    return reply.isValid() ? reply.value() : -1;
}

void FakeShortcutsPortal::stopPortal() {
    stop(portal_);
    TestSupport::spinUntil([] { return !owned(portalName); });
}

QStringList FakeShortcutsPortal::bound() const {
    const QDBusReply<QStringList> reply = control(QStringLiteral("Bound"));
    return reply.isValid() ? reply.value() : QStringList();
}

bool FakeShortcutsPortal::waitForBound(const QString& id) const {
    return TestSupport::spinUntil([&] { return bound().contains(id); });
}

bool FakeShortcutsPortal::activate(const QString& id) const {
    return control(QStringLiteral("Activate"), id).type() == QDBusMessage::ReplyMessage;
}

bool FakeShortcutsPortal::deactivate(const QString& id) const {
    return control(QStringLiteral("Deactivate"), id).type() == QDBusMessage::ReplyMessage;
}
