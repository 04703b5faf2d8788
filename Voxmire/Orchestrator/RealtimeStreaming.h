#pragma once

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "Orchestrator/StreamingTranscription.h"
#include "Support/Clock.h"
#include "Transcription/StreamingCredentialCache.h"

class AuditLog;
class BackendRequest;

// Streaming takes through the realtime transcription service: a realtime client per take,
// the credential cache that mints ahead of the next take, and the backend's seam judge.
// Main thread only.
class RealtimeStreaming final : public StreamingTranscription {
public:
    struct Dependencies {
        BackendRequest& backend;
        AuditLog& auditLog;
        Clock& clock;
        QUrl realtimeService;
        std::function<std::optional<QString>()> accessToken;
        std::function<QString()> language;
    };

    explicit RealtimeStreaming(Dependencies dependencies);

    // The realtime service of this build: VOXMIRE_REALTIME_URL, else the built-in address.
    static QUrl configuredService();

    std::shared_ptr<TakeStreamSession> makeStream() override;
    std::optional<QString> cachedCredential(const std::optional<QString>& prompt) override;
    void prefetchCredential(const std::optional<QString>& prompt,
                            const QString& accessToken) override;
    void invalidateCredential() override;
    QCoro::Task<std::optional<bool>> judgeSeam(QString before, QString after) override;

private:
    Dependencies d_;
    StreamingCredentialCache cache_;
};
