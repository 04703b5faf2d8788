#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class DesktopProgram;

// One instance of a Flatpak-style sandbox on the test desktop: every program started in it
// (under bwrap, in a process-id namespace of its own) sees the instance's description at
// /.flatpak-info, and reaches the accessibility bus only through xdg-dbus-proxy with the
// sandbox's rules, the proxy itself running in the instance as a sandbox's proxy does.
class SandboxInstance {
public:
    SandboxInstance(const QString& appId, const QString& instanceId);
    ~SandboxInstance();
    SandboxInstance(const SandboxInstance&) = delete;
    SandboxInstance& operator=(const SandboxInstance&) = delete;

    // Whether the proxy listens.
    bool isReady() const { return ready_; }
    // The program and arguments that run `program` in the instance.
    static QString launcher();
    QStringList launch(const QString& program, const QStringList& arguments) const;
    // The same in a sandbox of its own whose description is the file `description`.
    static QStringList launchIn(const QString& description, const QString& program,
                                const QStringList& arguments);
    // The environment of a program in the instance: its accessibility bus is the proxy.
    QProcessEnvironment environment() const;
    // Whether the connection to the accessibility bus is the proxy's, as the bus daemon knows
    // its process.
    bool isProxy(const QString& service) const;
    // The address of the test desktop's accessibility bus itself.
    static QString accessibilityBusAddress();

private:
    QTemporaryDir folder_;
    QString info_;
    QString socket_;
    std::unique_ptr<DesktopProgram> proxy_;
    bool ready_ = false;
};
