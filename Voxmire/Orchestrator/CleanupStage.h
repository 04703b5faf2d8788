#pragma once

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Processing/LLMCleanupClient.h"
#include "Settings/OutputMode.h"

class Clock;
class ParagraphPlanner;
class SettingsStore;
class ShellPresenter;
class UserDefaults;
class VerbatimReview;

// The cleanup of a polish or editorial take: the backend's rewrite races a soft timeout,
// the reply is judged (and shown in the review window when the user asked for it), and
// every way it can go wrong falls back to the verbatim transcript, reported only by log
// and telemetry. It never fails the take. Main thread.
class CleanupStage {
public:
    struct Dependencies {
        LLMCleanupClient& client;
        VerbatimReview& review;
        SettingsStore& settings;
        UserDefaults& defaults;
        ShellPresenter& shell;  // telemetry
        Clock& clock;
    };

    struct Outcome {
        // The cleaned or edited text; none after every fallback.
        std::optional<QString> cleanedText;
        // The review window was shown and answered.
        bool reviewed = false;
        // From the cleanup start to the decision, review included.
        qint64 cleanupMs = 0;
    };

    static constexpr const char* kSoftTimeoutKey = "voxmire.cleanupSoftTimeoutMs";
    static constexpr double kDefaultSoftTimeout = 3.0;
    static constexpr qint64 kShortestSoftTimeoutMs = 250;
    static constexpr qint64 kLongestSoftTimeoutMs = 15000;

    explicit CleanupStage(Dependencies dependencies);

    // The hidden soft-timeout key in seconds; kDefaultSoftTimeout unless it holds an
    // integer within kShortestSoftTimeoutMs...kLongestSoftTimeoutMs.
    static double cleanupSoftTimeout(UserDefaults& defaults);
    // The telemetry reason of a catastrophic result dropped without review.
    static QString catastrophicFallbackReason(const std::optional<QString>& reason);

    // The race, the decision, the review; cancels the planner (may be null) at the end.
    QCoro::Task<Outcome> run(QString transcript, OutputMode mode, std::optional<QString> bundleID,
                             QDateTime cleanupStart, double softTimeoutSeconds,
                             std::shared_ptr<ParagraphPlanner> planner);

private:
    using Reply = ::Result<LLMCleanupClient::Result, LLMCleanupClient::CleanupError>;

    // The request's reply, or none when the soft timeout came first; in that case the
    // request has been cancelled and has ended.
    QCoro::Task<std::optional<Reply>> raceSoftTimeout(QString transcript, OutputMode mode,
                                                      std::optional<QString> bundleID,
                                                      double softTimeoutSeconds);
    QCoro::Task<Outcome> decide(QString transcript, OutputMode mode,
                                LLMCleanupClient::Result result);
    void reportFallback(const QString& reason, OutputMode mode);

    Dependencies d_;
};
