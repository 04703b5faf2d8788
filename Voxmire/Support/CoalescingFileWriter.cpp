#include "Support/CoalescingFileWriter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <map>

#include "Support/PrivateFiles.h"

namespace {

// Every writer of the process by its file, for `flush(path)`.
std::mutex registryLock;
std::multimap<QString, CoalescingFileWriter*>& registry() {
    static std::multimap<QString, CoalescingFileWriter*> writers;
    return writers;
}

}  // namespace

CoalescingFileWriter::CoalescingFileWriter(QString path, Settled settled,
                                           std::chrono::milliseconds window)
    : path_(std::move(path)),
      settled_(std::move(settled)),
      window_(window),
      context_(std::make_unique<QObject>()) {
    if (const QCoreApplication* app = QCoreApplication::instance()) {
        // The stores live on the main thread, even one first used elsewhere.
        context_->moveToThread(app->thread());
        QObject::connect(app, &QCoreApplication::aboutToQuit, context_.get(), [this] { flush(); });
    }
    std::lock_guard guard(registryLock);
    registry().emplace(path_, this);
}

CoalescingFileWriter::~CoalescingFileWriter() {
    {
        std::lock_guard guard(registryLock);
        auto [first, last] = registry().equal_range(path_);
        for (auto it = first; it != last; ++it) {
            if (it->second == this) {
                registry().erase(it);
                break;
            }
        }
    }
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        urgent_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void CoalescingFileWriter::write(Encode encode) {
    {
        std::lock_guard guard(lock_);
        if (!pending_)
            windowEnds_ = std::chrono::steady_clock::now() + window_;
        pending_ = std::move(encode);
        ++requested_;
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

void CoalescingFileWriter::flush() {
    {
        std::unique_lock lock(lock_);
        urgent_ = pending_.has_value();
        changed_.notify_all();
        waitUntilIdle(lock);
    }
    if (QThread::currentThread() == context_->thread())
        settle();
}

void CoalescingFileWriter::discard() {
    std::unique_lock lock(lock_);
    pending_.reset();
    ++requested_;
    waitUntilIdle(lock);
}

void CoalescingFileWriter::flush(const QString& path) {
    std::lock_guard guard(registryLock);
    auto [first, last] = registry().equal_range(path);
    for (auto it = first; it != last; ++it)
        it->second->flush();
}

void CoalescingFileWriter::waitUntilIdle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !pending_ && !writing_; });
}

void CoalescingFileWriter::run() {
    std::unique_lock lock(lock_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_)
            return;
        changed_.wait_until(lock, windowEnds_, [this] { return urgent_ || !pending_; });
        if (!pending_)
            continue;
        const Encode encode = std::move(*pending_);
        pending_.reset();
        urgent_ = false;
        writing_ = true;
        const quint64 request = requested_;
        lock.unlock();
        const bool written = PrivateFiles::writeAtomically(path_, encode());
        lock.lock();
        writing_ = false;
        outcome_ = Outcome{request, written};
        changed_.notify_all();
        if (settled_)
            QMetaObject::invokeMethod(
                context_.get(), [this] { settle(); }, Qt::QueuedConnection);
    }
}

void CoalescingFileWriter::settle() {
    std::optional<Outcome> outcome;
    {
        std::lock_guard guard(lock_);
        outcome = std::exchange(outcome_, std::nullopt);
        if (!outcome || outcome->request != requested_)
            return;
    }
    if (settled_)
        settled_(outcome->written);
}
