#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Support/Clock.h"
#include "Transcription/StreamingCredential.h"

// Holds one realtime credential minted ahead of the next streamed take for the prompt that
// take will most likely use, keeps it fresh while the user dictates, and hands it out once.
// Main thread only.
class StreamingCredentialCache {
public:
    using Minter = std::function<QCoro::Task<std::optional<StreamingCredential>>(
        std::optional<QString> prompt, QString accessToken)>;

    static constexpr Clock::Duration kFreshnessMargin{30'000};
    static constexpr Clock::Duration kRefreshLead{35'000};
    // A backend answering very short expiries must not draw a tight loop of mints.
    static constexpr Clock::Duration kShortestRefresh{5'000};
    static constexpr Clock::Duration kInactivityStop{1'800'000};

    StreamingCredentialCache(Minter minter, Clock& clock);
    ~StreamingCredentialCache();

    // Starts minting a credential for the prompt unless a mint is in flight.
    void prefetchCredential(const std::optional<QString>& prompt, const QString& accessToken);
    // The held credential when it was minted for this prompt and stays valid for more than
    // 30 s; empties the cache whatever it answers.
    std::optional<QString> cachedCredential(const std::optional<QString>& prompt);
    // Drops the held credential and cancels its refresh.
    void invalidateCredential();

private:
    struct Held {
        std::optional<QString> prompt;
        StreamingCredential credential;
    };
    static QCoro::Task<> mint(std::weak_ptr<bool> alive, StreamingCredentialCache* cache,
                              std::optional<QString> cutPrompt, std::optional<QString> prompt,
                              QString accessToken);
    void scheduleRefresh(const std::optional<QString>& prompt, const QString& accessToken,
                         const QDateTime& expiresAt, const QDateTime& mintedAt);
    void runRefresh(const std::optional<QString>& prompt, const QString& accessToken);

    Minter minter_;
    Clock& clock_;
    std::optional<Held> cached_;
    bool minting_ = false;
    std::optional<QDateTime> lastActivity_;
    std::unique_ptr<QObject> refresh_;  // the pending refresh's context; reset cancels it
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
