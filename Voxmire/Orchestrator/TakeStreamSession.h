#pragma once

#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Orchestrator/TakeStream.h"
#include "Support/AudioBuffer.h"
#include "Support/StreamingTextSource.h"

// The realtime stream of one take as the orchestrator drives it: made at the press of a
// streaming take, fed every captured buffer from the capture thread, released with the key,
// finished when the capture engine stops, or abandoned when the take no longer needs it.
// The stream keeps its state on its own serial executor; the suspending calls hop there.
class TakeStreamSession : public TakeStream, public StreamingTextSource {
public:
    // Whether the text after a pause continues the sentence before it; none when that cannot
    // be told. The stream calls it on the main thread and awaits it.
    using SeamJudge =
        std::function<QCoro::Task<std::optional<bool>>(QString before, QString after)>;

    // The most buffers that may wait in the ingress before the stream takes them in.
    static constexpr int kIngressCapacity = 32;

    virtual QCoro::Task<> setSeamJudge(SeamJudge judge) = 0;
    // Opens the stream's sockets with the credential when given, else mints one. Records its
    // own failures in the stream; never fails.
    virtual QCoro::Task<> startSession(std::optional<QString> prompt, QString accessToken,
                                       std::optional<QString> credential) = 0;

    // Any thread, without waiting for the executor: appends the buffer to the ingress while
    // it is open and holds fewer than kIngressCapacity items; false when refused.
    virtual bool enqueue(AudioBuffer buffer, bool isQuiet, bool isRoomTone) = 0;
    // Any thread: the key was released; buffers enqueued from now on are the take's tail.
    virtual void markReleased() = 0;
    // Takes in everything queued so far, in order.
    virtual QCoro::Task<> drainIngress() = 0;

    // Records the first failure reason only; does not tear the stream down.
    virtual QCoro::Task<> failStream(QString reason) = 0;
    // Marks the stream abandoned, cancels its sockets, drops its audio and closes the ingress.
    virtual QCoro::Task<> teardown() = 0;
    // Closes the ingress, waits for the outstanding readings and gives the take's outcome.
    virtual QCoro::Task<StreamOutcome> finishTake(std::optional<qint64> expectedFrames) = 0;
};
