#include "harness/desktop/SandboxInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "harness/TestSupport.h"
#include "harness/desktop/DesktopProgram.h"

namespace {

// The host's root, entry by entry (bwrap builds the sandbox's root afresh), so that the one
// file of the instance is bound at /.flatpak-info without touching the host's root.
QStringList hostRoot() {
    QStringList arguments;
    const QFileInfoList entries =
        QDir(QStringLiteral("/"))
            .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isSymLink())
            arguments << QStringLiteral("--symlink") << entry.symLinkTarget() << path;
        else
            arguments << (entry.isDir() ? QStringLiteral("--dev-bind")
                                        : QStringLiteral("--ro-bind"))
                      << path << path;
    }
    return arguments;
}

}  // namespace

QString SandboxInstance::accessibilityBusAddress() {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    return reply.arguments().value(0).toString();
}

SandboxInstance::SandboxInstance(const QString& appId, const QString& instanceId)
    : info_(folder_.filePath(QStringLiteral("flatpak-info"))),
      socket_(folder_.filePath(QStringLiteral("a11y-bus"))) {
    QFile info(info_);
    if (!info.open(QIODevice::WriteOnly))
        return;
    info.write(QStringLiteral("[Application]\nname=%1\n\n[Instance]\ninstance-id=%2\n")
                   .arg(appId, instanceId)
                   .toUtf8());
    info.close();
    // The rules a sandbox's accessibility proxy applies: the application talks to the
    // registry, owns its own name, and sees the unique names of those that call it.
    proxy_ = std::make_unique<DesktopProgram>(
        launcher(),
        launch(QStringLiteral("xdg-dbus-proxy"),
               {accessibilityBusAddress(), socket_, QStringLiteral("--filter"),
                QStringLiteral("--sloppy-names"), QStringLiteral("--talk=org.a11y.atspi.Registry"),
                QStringLiteral("--own=%1").arg(appId)}));
    ready_ = TestSupport::spinUntil([&] { return QFileInfo::exists(socket_); });
}

SandboxInstance::~SandboxInstance() = default;

QString SandboxInstance::launcher() {
    return QStringLiteral("bwrap");
}

QStringList SandboxInstance::launch(const QString& program, const QStringList& arguments) const {
    return launchIn(info_, program, arguments);
}

QStringList SandboxInstance::launchIn(const QString& description, const QString& program,
                                      const QStringList& arguments) {
    return hostRoot() +
           QStringList{QStringLiteral("--ro-bind"),         description,
                       QStringLiteral("/.flatpak-info"),    QStringLiteral("--unshare-pid"),
                       QStringLiteral("--die-with-parent"), program} +
           arguments;
}

QProcessEnvironment SandboxInstance::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + socket_);
    return environment;
}

bool SandboxInstance::isProxy(const QString& service) const {
    const QString name = QStringLiteral("sandbox-instance-check");
    QDBusConnection bus = QDBusConnection::connectToBus(accessibilityBusAddress(), name);
    const qint64 process = bus.interface()->servicePid(service).value();
    QDBusConnection::disconnectFromBus(name);
    return proxy_ && proxy_->owns(process);
}
