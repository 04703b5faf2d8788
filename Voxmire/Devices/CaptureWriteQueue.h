#pragma once

#include <QThreadPool>
#include <functional>

#include <qcoro/qcorotask.h>

// The serial write thread of one capture: every file operation of the take runs on it,
// in the order it was asked for, so the audio thread never touches the disk.
class CaptureWriteQueue {
public:
    CaptureWriteQueue();
    ~CaptureWriteQueue();
    CaptureWriteQueue(const CaptureWriteQueue&) = delete;
    CaptureWriteQueue& operator=(const CaptureWriteQueue&) = delete;

    // Queues `fn` and returns at once.
    void async(std::function<void()> fn);
    // Runs `fn` after everything queued before it and returns when it has run.
    void sync(std::function<void()> fn);
    // The same as sync() for a coroutine: the caller suspends instead of blocking.
    QCoro::Task<> run(std::function<void()> fn);

private:
    QThreadPool pool_;
};
