#pragma once

#include "Orchestrator/StreamingTranscription.h"

// This build has no realtime streaming client: takes are read as a whole after the release,
// and no streaming credential is minted.
class NoStreaming final : public StreamingTranscription {
public:
    std::shared_ptr<TakeStreamSession> makeStream() override { return nullptr; }
    std::optional<QString> cachedCredential(const std::optional<QString>&) override {
        return std::nullopt;
    }
    void prefetchCredential(const std::optional<QString>&, const QString&) override {}
    void invalidateCredential() override {}
    QCoro::Task<std::optional<bool>> judgeSeam(QString, QString) override {
        co_return std::nullopt;
    }
};
