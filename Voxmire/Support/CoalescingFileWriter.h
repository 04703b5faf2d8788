#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QObject;

// Saves one file in the background: the whole file, atomically and privately
// (PrivateFiles::writeAtomically), on a thread of its own, so that the thread that changes the
// contents never waits for the disk.
//
// Writes are coalesced: a request replaces the one still waiting, so a burst of changes costs
// one write. The first request that finds nothing waiting opens the coalescing window
// (`kWindow`, 200 ms); when the window closes, the newest request is encoded and written.
// A change is therefore on disk at most the window plus the write under way and its own write
// after it was asked for, however often requests follow; a crash (even SIGKILL) loses only
// what that span holds. Quitting the application, destroying the writer, `flush()` and
// reading the file again through `flush(path)` write what waits at once.
class CoalescingFileWriter {
public:
    static constexpr std::chrono::milliseconds kWindow{200};

    // Builds the file's bytes on the writer's thread: it must own (implicitly shared) copies
    // of what it encodes.
    using Encode = std::function<QByteArray()>;
    // Told on the owner's (the application's main) thread how the newest write ended, unless
    // a newer request waits (its own outcome follows) or it was discarded.
    using Settled = std::function<void(bool written)>;

    explicit CoalescingFileWriter(QString path, Settled settled = {},
                                  std::chrono::milliseconds window = kWindow);
    ~CoalescingFileWriter();
    CoalescingFileWriter(const CoalescingFileWriter&) = delete;
    CoalescingFileWriter& operator=(const CoalescingFileWriter&) = delete;

    void write(Encode encode);
    // Writes what waits now and returns once nothing waits or is being written; the outcome
    // is told before it returns when called on the owner's thread.
    void flush();
    // Drops what waits and returns once no write is under way, so that the caller may erase
    // or move the file itself.
    void discard();

    // Flushes every writer of `path` in this process, so that a read of the file sees what
    // was asked to be written.
    static void flush(const QString& path);

private:
    void run();
    void waitUntilIdle(std::unique_lock<std::mutex>& lock);
    // On the owner's thread: tells the newest outcome, once.
    void settle();

    const QString path_;
    const Settled settled_;
    const std::chrono::milliseconds window_;
    // Lives on the owner's thread: outcomes are posted to it, and it follows the quit.
    std::unique_ptr<QObject> context_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<Encode> pending_;
    std::chrono::steady_clock::time_point windowEnds_;
    quint64 requested_ = 0;
    bool urgent_ = false;
    bool writing_ = false;
    bool stopping_ = false;
    struct Outcome {
        quint64 request;
        bool written;
    };
    std::optional<Outcome> outcome_;
    std::thread thread_;
};
