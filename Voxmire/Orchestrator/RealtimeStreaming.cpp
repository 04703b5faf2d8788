#include "Orchestrator/RealtimeStreaming.h"

#include <mutex>

#include "Orchestrator/TakeStreamSession.h"
#include "Support/Async.h"
#include "Support/BuildConfig.h"
#include "Support/BuildSetting.h"
#include "Transcription/BufferRegrouper.h"
#include "Transcription/SeamReader.h"
#include "Transcription/StreamingTranscriptionClient.h"

namespace {

StreamOutcome::Kind outcomeKind(StreamingOutcome::Kind kind) {
    switch (kind) {
        case StreamingOutcome::Kind::transcript:
            return StreamOutcome::Kind::transcript;
        case StreamingOutcome::Kind::partial:
            return StreamOutcome::Kind::partial;
        case StreamingOutcome::Kind::unavailable:
            break;
    }
    return StreamOutcome::Kind::unavailable;
}

// A take's realtime client as the orchestrator drives it. The captured fragments reach the
// client regrouped into 100 ms buffers, measured anew. Every suspending call holds the
// client until it returns; the client is let go on the main thread, where it lives.
class RealtimeTakeStream final : public TakeStreamSession {
public:
    explicit RealtimeTakeStream(std::shared_ptr<StreamingTranscriptionClient> client)
        : client_(std::move(client)) {}

    ~RealtimeTakeStream() override {
        Async::post([client = std::move(client_)] { client->teardown(); });
    }

    QCoro::Task<> setSeamJudge(SeamJudge judge) override {
        client_->setSeamJudge(std::move(judge));
        co_return;
    }

    QCoro::Task<> startSession(std::optional<QString> prompt, QString accessToken,
                               std::optional<QString> credential) override {
        auto client = client_;
        co_await client->startSession(std::move(prompt), std::move(accessToken),
                                      std::move(credential));
    }

    bool enqueue(AudioBuffer buffer, bool, bool) override {
        std::lock_guard guard(regroupLock_);
        return regrouper_.push(buffer);
    }
    void markReleased() override { client_->markReleased(); }
    QCoro::Task<> drainIngress() override {
        client_->drainIngress();
        co_return;
    }
    QCoro::Task<> failStream(QString reason) override {
        client_->failStream(reason);
        co_return;
    }
    QCoro::Task<> teardown() override {
        client_->teardown();
        co_return;
    }
    QCoro::Task<StreamOutcome> finishTake(std::optional<qint64> expectedFrames) override {
        {
            // A refused rest shows in the client's count of the frames it was given.
            std::lock_guard guard(regroupLock_);
            regrouper_.flush();
        }
        auto client = client_;
        const StreamingOutcome outcome = co_await client->finishTake(expectedFrames);
        co_return StreamOutcome{outcomeKind(outcome.kind), outcome.text};
    }
    QCoro::Task<bool> awaitsOnlyTheWholeTake() override {
        co_return client_->awaitsOnlyTheWholeTake();
    }
    QCoro::Task<std::optional<QString>> slicedTextBehindTheWholeTake() override {
        std::optional<QString> text = client_->slicedTextBehindTheWholeTake();
        co_return text;
    }
    QCoro::Task<QString> stitchedText() override {
        auto client = client_;
        co_return co_await client->stitchedText();
    }
    QCoro::Task<bool> isAbandoned() override { co_return client_->abandoned(); }

private:
    std::shared_ptr<StreamingTranscriptionClient> client_;
    std::mutex regroupLock_;
    BufferRegrouper regrouper_{[client = client_.get()](AudioBuffer buffer) {
        const bool quiet = isQuietBuffer(buffer);
        const bool roomTone = isRoomToneBuffer(buffer);
        return client->enqueue(std::move(buffer), quiet, roomTone);
    }};
};

}  // namespace

RealtimeStreaming::RealtimeStreaming(Dependencies dependencies)
    : d_(std::move(dependencies)),
      cache_(
          [this](std::optional<QString> prompt, QString accessToken) {
              return StreamingCredential::request(d_.backend, std::move(prompt),
                                                  std::move(accessToken), d_.language());
          },
          d_.clock) {}

QUrl RealtimeStreaming::configuredService() {
    return QUrl(buildSetting("VOXMIRE_REALTIME_URL", BuildConfig::realtimeUrl), QUrl::StrictMode);
}

std::shared_ptr<TakeStreamSession> RealtimeStreaming::makeStream() {
    auto client =
        std::make_shared<StreamingTranscriptionClient>(StreamingTranscriptionClient::Dependencies{
            d_.backend, d_.auditLog, d_.clock, d_.realtimeService, d_.language});
    return std::make_shared<RealtimeTakeStream>(std::move(client));
}

std::optional<QString> RealtimeStreaming::cachedCredential(const std::optional<QString>& prompt) {
    return cache_.cachedCredential(prompt);
}

void RealtimeStreaming::prefetchCredential(const std::optional<QString>& prompt,
                                           const QString& accessToken) {
    cache_.prefetchCredential(prompt, accessToken);
}

void RealtimeStreaming::invalidateCredential() {
    cache_.invalidateCredential();
}

QCoro::Task<std::optional<bool>> RealtimeStreaming::judgeSeam(QString before, QString after) {
    auto judging =
        SeamReader::judge(d_.backend, d_.accessToken(), std::move(before), std::move(after));
    co_return co_await std::move(judging);
}
