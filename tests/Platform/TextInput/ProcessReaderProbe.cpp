// Reads of other processes that never end, awaited the way the owner search awaits them, in a
// process of its own, which then ends with one such wait still under way. Under the leak
// checker, a wait left suspended at the end is a leak and fails the process.
// Exits 3 when a wait outlived its deadline's watcher, 4 when a wait did not end with none.
#include <QCoreApplication>
#include <QFutureWatcherBase>
#include <chrono>
#include <thread>

#include "Platform/TextInput/ProcessReader.h"
#include "Support/Async.h"

namespace {

int neverEnds() {
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int exitCode = 0;
    const SharedResult<void> first = startTask([&]() -> QCoro::Task<> {
        if (co_await ProcessReader::within(neverEnds))
            exitCode = 4;
        QCoreApplication::quit();
    });
    app.exec();
    // Past the deadline nothing is left watching the read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!app.findChildren<QFutureWatcherBase*>().isEmpty())
        return 3;
    // A search still waiting when the application object goes.
    startTask([]() -> QCoro::Task<> { co_await ProcessReader::within(neverEnds); });
    QCoreApplication::processEvents();
    return first.isReady() ? exitCode : 4;
}
