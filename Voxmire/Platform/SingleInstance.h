#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <chrono>

#include <qcoro/qcorotask.h>

// The one running instance of the application owns the D-Bus name of its application id on
// the session bus. A later start hands the URLs it was given (the sign-in callback of the
// "voxmire" scheme) to that instance and exits.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.voxmire.Voxmire.Instance")
public:
    enum class Claim {
        primary,     // this process owns the name: run
        forwarded,   // another instance runs and got the URLs: exit
        unanswered,  // another instance holds the name but did not take the URLs: exit
        alone,       // no session bus or the bus refused: run without the service
    };

    // Given to a relaunched instance: it waits for the one that started it to be gone.
    static constexpr const char* afterExitArgument = "--after-instance-exit";
    // How long a relaunched instance waits for the name.
    static constexpr std::chrono::seconds releaseWait{10};

    explicit SingleInstance(QString serviceName,
                            QDBusConnection bus = QDBusConnection::sessionBus());
    ~SingleInstance() override;

    // Takes the name, or hands the URLs to its owner. With `waitForRelease`, a name that is
    // taken is asked for again until its owner lets it go, for that long at most, and the
    // URLs are handed over only when it never does.
    QCoro::Task<Claim> claim(
        QStringList urls, std::chrono::milliseconds waitForRelease = std::chrono::milliseconds(0));

public slots:
    // Called over the bus by a later start, once per URL it was given.
    Q_SCRIPTABLE void OpenURL(const QString& url);

signals:
    // The raw text of a URL another start handed over; its checks are the receiver's.
    void urlReceived(const QString& url);

private:
    QCoro::Task<uint> requestName();
    QCoro::Task<bool> forward(QStringList urls);

    QString serviceName_;
    QDBusConnection bus_;
    bool registered_ = false;
};
