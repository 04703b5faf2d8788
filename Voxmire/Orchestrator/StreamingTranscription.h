#pragma once

#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class TakeStreamSession;

// What streaming takes need of the transcription subsystem beyond the stream itself: a new
// stream per take, the cache of streaming credentials (minted per prompt ahead of the next
// take) and the reader that judges whether speech after a pause continues the sentence.
// Main thread only.
class StreamingTranscription {
public:
    virtual ~StreamingTranscription() = default;

    virtual std::shared_ptr<TakeStreamSession> makeStream() = 0;

    // The credential minted for the same prompt while it stays valid for more than 30 s;
    // none otherwise.
    virtual std::optional<QString> cachedCredential(const std::optional<QString>& prompt) = 0;
    // Starts minting a credential for the prompt unless one is being minted already;
    // failures stay inside the cache.
    virtual void prefetchCredential(const std::optional<QString>& prompt,
                                    const QString& accessToken) = 0;
    // Drops the cached credential and cancels its refresh.
    virtual void invalidateCredential() = 0;

    // None on any failure.
    virtual QCoro::Task<std::optional<bool>> judgeSeam(QString before, QString after) = 0;
};
