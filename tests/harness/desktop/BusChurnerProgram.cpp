// A client that opens and closes connections to a bus without pause: it keeps a ring of
// connections open, each time closing the oldest and opening another, so that names come and
// go on the bus all the time and each lives a few milliseconds. Prints its process id once
// running; runs until killed.
// Usage: bus_churner ADDRESS

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int ring = 16;

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ADDRESS\n", argv[0]);
        return 2;
    }
    const QString address = QString::fromLocal8Bit(argv[1]);
    std::printf("%lld\n", QCoreApplication::applicationPid());
    std::fflush(stdout);
    int next = 0;
    QTimer churn;
    QObject::connect(&churn, &QTimer::timeout, [&] {
        const QString name = QStringLiteral("churn-%1").arg(next % ring);
        QDBusConnection::disconnectFromBus(name);
        QDBusConnection::connectToBus(address, name);
        ++next;
    });
    churn.start(0);
    return app.exec();
}
