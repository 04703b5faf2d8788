#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

namespace TestSupport {

// The private folder the test main made for this process (XDG_* point below it).
QString testRoot();

// Runs the event loop until `done` holds or the timeout passes; returns `done()`.
bool spinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

namespace detail {
template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
}
inline QCoro::Task<> runInto(QCoro::Task<> task, bool& done) {
    co_await std::move(task);
    done = true;
}
}  // namespace detail

// Runs the event loop until the task finishes and returns its value (which need not be
// default-constructible).
template <typename T>
T await(QCoro::Task<T>&& task) {
    std::optional<T> out;
    detail::runInto(std::move(task), out);
    spinUntil([&out] { return out.has_value(); }, std::chrono::minutes(2));
    return std::move(*out);
}

inline void await(QCoro::Task<>&& task) {
    bool done = false;
    detail::runInto(std::move(task), done);
    spinUntil([&done] { return done; }, std::chrono::minutes(2));
}

}  // namespace TestSupport
