#include "Processing/ParagraphPlanner.h"

#include <QCoreApplication>

#include "Settings/SettingsStore.h"
#include "Support/StreamingTextSource.h"
#include "Support/WordAlignment.h"

namespace {

using namespace std::chrono_literals;

constexpr auto tickInterval = 2s;
constexpr auto loopLifetime = 1200s;
constexpr int loopGrowth = 25;
constexpr int minimumWords = 60;

int wordCount(const QString& text) {
    return int(whitespaceTokens(text).size());
}

// Sleeps for `delay`, or less when the token is cancelled first.
QCoro::Task<> sleepUnlessStopped(Clock& clock, Clock::Duration delay, CancelToken stop) {
    auto once = std::make_shared<ResumeOnce<bool>>();
    clock.schedule(delay, QCoreApplication::instance(), [once] { once->resume(true); });
    const int id = stop.onCancel([once] { once->resume(false); });
    co_await *once;
    stop.removeCallback(id);
}

}  // namespace

ParagraphPlanner::ParagraphPlanner(std::shared_ptr<StreamingTextSource> streaming,
                                   BackendRequest& backend, const AccessTokenProvider& account,
                                   SettingsStore& settings, Clock& clock)
    : streaming_(std::move(streaming)),
      backend_(backend),
      account_(account),
      settings_(settings),
      clock_(clock) {
    runLoop(this, loopStop_, clock_);
}

// The loop would notice the planner is gone at its next tick; ending it now leaves no
// sleeping task behind.
ParagraphPlanner::~ParagraphPlanner() {
    loopStop_.cancel();
}

bool ParagraphPlanner::cloudMode() const {
    return settings_.transcriptionMode() == SettingsStore::TranscriptionMode::cloud;
}

void ParagraphPlanner::noteRelease() {
    loopStop_.cancel();
    atRelease_ = startTask([planner = QPointer<ParagraphPlanner>(this), stop = releaseStop_] {
        return releaseRequest(planner, stop);
    });
}

void ParagraphPlanner::cancel() {
    loopStop_.cancel();
    releaseStop_.cancel();
}

QCoro::Task<std::optional<ParagraphPlanner::Plan>> ParagraphPlanner::awaitPlan(
    Clock::Duration timeout) {
    if (releaseAnswer_)
        co_return std::optional<Plan>(releaseAnswer_);
    if (newest_)
        co_return std::optional<Plan>(newest_);
    if (!atRelease_)
        co_return std::nullopt;
    auto waited = valueWithin(*atRelease_, timeout, clock_);
    const auto answer = co_await std::move(waited);
    co_return answer ? *answer : std::nullopt;
}

QCoro::Task<> ParagraphPlanner::runLoop(QPointer<ParagraphPlanner> planner, CancelToken stop,
                                        Clock& clock) {
    const auto start = clock.monotonicNow();
    while (!stop.isCancelled() && clock.monotonicNow() - start < loopLifetime) {
        auto sleep = sleepUnlessStopped(clock, tickInterval, stop);
        co_await std::move(sleep);
        if (!planner || stop.isCancelled())
            co_return;
        const std::shared_ptr<StreamingTextSource> streaming = planner->streaming_;
        if (co_await streaming->isAbandoned())
            co_return;
        auto ticked = tick(planner, loopGrowth, stop);
        co_await std::move(ticked);
    }
}

QCoro::Task<> ParagraphPlanner::tick(QPointer<ParagraphPlanner> planner, int minimumGrowth,
                                     CancelToken stop) {
    if (!planner || planner->inFlight_ || !planner->cloudMode())
        co_return;
    const std::shared_ptr<StreamingTextSource> streaming = planner->streaming_;
    const QString text = co_await streaming->stitchedText();
    const int words = wordCount(text);
    if (!planner || words < minimumWords || words - planner->requestedWords_ < minimumGrowth)
        co_return;
    auto request = requestPlan(planner, text, words, stop);
    co_await std::move(request);
}

QCoro::Task<std::optional<ParagraphPlanner::Plan>> ParagraphPlanner::releaseRequest(
    QPointer<ParagraphPlanner> planner, CancelToken stop) {
    if (!planner)
        co_return std::nullopt;
    const std::shared_ptr<StreamingTextSource> streaming = planner->streaming_;
    const QString text = co_await streaming->stitchedText();
    const int words = wordCount(text);
    if (!planner || words < minimumWords || words <= planner->requestedWords_ ||
        !planner->cloudMode())
        co_return std::nullopt;
    auto request = requestPlan(planner, text, words, stop);
    const std::optional<Plan> plan = co_await std::move(request);
    if (planner)
        planner->releaseAnswer_ = plan;
    co_return plan;
}

QCoro::Task<std::optional<ParagraphPlanner::Plan>> ParagraphPlanner::requestPlan(
    QPointer<ParagraphPlanner> planner, QString text, int words, CancelToken stop) {
    planner->inFlight_ = true;
    planner->requestedWords_ = words;
    auto request =
        TranscriptStructure::requestStructure(text, planner->backend_, planner->account_, stop);
    const std::optional<Plan> plan = co_await std::move(request);
    if (!planner)
        co_return plan;
    const auto& newest = planner->newest_;
    if (plan && !(newest && newest->sentenceWordCounts.size() > plan->sentenceWordCounts.size()))
        planner->newest_ = plan;
    planner->inFlight_ = false;
    co_return plan;
}
