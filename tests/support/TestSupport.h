#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

namespace TestSupport {

// The private folder the test main made for this process (XDG_* point below it).
QString testRoot();

// Runs the event loop until `done` holds or the timeout passes; returns `done()`.
bool spinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the event loop until the task finishes and returns its value.
template <typename T>
T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

}  // namespace TestSupport
