#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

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

    explicit SingleInstance(QString serviceName,
                            QDBusConnection bus = QDBusConnection::sessionBus());
    ~SingleInstance() override;

    QCoro::Task<Claim> claim(QStringList urls);

public slots:
    // Called over the bus by a later start, once per URL it was given.
    Q_SCRIPTABLE void OpenURL(const QString& url);

signals:
    // The raw text of a URL another start handed over; its checks are the receiver's.
    void urlReceived(const QString& url);

private:
    QCoro::Task<bool> forward(QStringList urls);

    QString serviceName_;
    QDBusConnection bus_;
    bool registered_ = false;
};
