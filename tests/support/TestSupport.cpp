#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QThread>

bool TestSupport::spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!done())
            QThread::msleep(1);
    }
    return done();
}
