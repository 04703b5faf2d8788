#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Processing/TranscriptStructure.h"
#include "Support/Async.h"
#include "Support/Clock.h"

class AccessTokenProvider;
class BackendRequest;
class SettingsStore;
class StreamingTextSource;

// Asks for paragraph plans of one take while the user is still speaking, from the text the
// streaming client has already stitched, and once more at key release, so that delivery
// finds a plan ready. Plans are asked for only in cloud mode, from 60 words on and after 25
// new words at least, one at a time. Its tasks hold it weakly. Main thread.
class ParagraphPlanner : public QObject {
    Q_OBJECT
public:
    using Plan = TranscriptStructure::Plan;

    // Starts the request loop: one tick every 2 s, for at most 20 minutes.
    ParagraphPlanner(std::shared_ptr<StreamingTextSource> streaming, BackendRequest& backend,
                     const AccessTokenProvider& account, SettingsStore& settings, Clock& clock);
    ~ParagraphPlanner() override;

    // Stops the loop and asks for a plan of the final streamed text.
    void noteRelease();
    // The release request's plan, else the newest kept plan at once, else the release
    // request's plan if it comes within `timeout`; none otherwise.
    QCoro::Task<std::optional<Plan>> awaitPlan(Clock::Duration timeout);
    // Stops the loop and cancels the requests in flight.
    void cancel();

private:
    static QCoro::Task<> runLoop(QPointer<ParagraphPlanner> planner, CancelToken stop,
                                 Clock& clock);
    static QCoro::Task<> tick(QPointer<ParagraphPlanner> planner, int minimumGrowth,
                              CancelToken stop);
    static QCoro::Task<std::optional<Plan>> releaseRequest(QPointer<ParagraphPlanner> planner,
                                                           CancelToken stop);
    static QCoro::Task<std::optional<Plan>> requestPlan(QPointer<ParagraphPlanner> planner,
                                                        QString text, int words, CancelToken stop);
    bool cloudMode() const;

    std::shared_ptr<StreamingTextSource> streaming_;
    BackendRequest& backend_;
    const AccessTokenProvider& account_;
    SettingsStore& settings_;
    Clock& clock_;
    CancelToken loopStop_;
    CancelToken releaseStop_;
    bool inFlight_ = false;
    int requestedWords_ = 0;
    std::optional<Plan> newest_;
    std::optional<SharedResult<std::optional<Plan>>> atRelease_;
    std::optional<Plan> releaseAnswer_;
};
