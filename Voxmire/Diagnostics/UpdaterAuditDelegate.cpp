#include "Diagnostics/UpdaterAuditDelegate.h"

#include "Platform/Log.h"
#include "Platform/Net/UpdateFeed.h"
#include "Settings/SettingsStore.h"
#include "Storage/AuditLog.h"
#include "Support/Clock.h"

UpdaterAuditDelegate::UpdaterAuditDelegate(SettingsStore& settings, AuditLog& auditLog,
                                           Clock& clock)
    : settings_(settings), auditLog_(auditLog), clock_(clock) {}

void UpdaterAuditDelegate::onMainThread(std::function<void()> body) {
    QMetaObject::invokeMethod(this, std::move(body), Qt::QueuedConnection);
}

void UpdaterAuditDelegate::setState(State state) {
    state_ = std::move(state);
    emit stateChanged(state_);
}

void UpdaterAuditDelegate::didFinishLoadingFeed(const UpdateFeed&) {
    onMainThread([this] { beginUpdateCycle(); });
}

void UpdaterAuditDelegate::beginUpdateCycle() {
    lastCycleStart_ = clock_.now();
    setState(State::checking());
}

void UpdaterAuditDelegate::didNotFindUpdate(const UpdateFeed& updater) {
    onMainThread([this, feedUrl = updater.feedUrl()] {
        setState(State::upToDate());
        recordUpdateCheck(feedUrl, QStringLiteral("ok (no update)"), 200);
    });
}

void UpdaterAuditDelegate::didFindValidUpdate(const UpdateFeed& updater, const UpdateItem& item) {
    onMainThread([this, feedUrl = updater.feedUrl(), item] {
        setState(State::updateAvailable(item.displayVersion));
        recordUpdateCheck(
            feedUrl, QStringLiteral("ok (update available: ") + item.version + QLatin1Char(')'),
            200);
    });
}

void UpdaterAuditDelegate::didDownloadUpdate(const UpdateFeed&, const UpdateItem& item) {
    onMainThread([this, item] { setState(State::downloaded(item.displayVersion)); });
}

void UpdaterAuditDelegate::didAbort(const UpdateFeed& updater, const UpdateError& error) {
    // "No update found" is the feed's own report, already recorded by didNotFindUpdate.
    const bool noUpdate = error.domain == QLatin1String(UpdateFeed::kErrorDomain) &&
                          error.code == UpdateFeed::noUpdateFound;
    if (noUpdate)
        return;
    onMainThread([this, feedUrl = updater.feedUrl(), error] {
        setState(failedState(error));
        recordUpdateCheck(feedUrl, QStringLiteral("error: ") + error.description, -1);
    });
}

UpdaterAuditDelegate::State UpdaterAuditDelegate::failedState(const UpdateError& error) const {
    // The update this cycle found, which the menu still shows.
    if (error.domain == QLatin1String(UpdateFeed::kErrorDomain) &&
        state_.kind() == State::Kind::updateAvailable) {
        if (error.code == UpdateFeed::packageTooLarge)
            return State::tooLarge(state_.version());
        if (error.code == UpdateFeed::notEnoughSpace)
            return State::noRoom(state_.version());
    }
    return State::checkFailed();
}

void UpdaterAuditDelegate::recordUpdateCheck(const std::optional<QUrl>& feedUrl,
                                             const QString& outcome, qint64 statusCode) {
    const QUrl url = feedUrl.value_or(QUrl(QString::fromLatin1(kDefaultFeedUrl)));
    const QDateTime now = clock_.now();
    const QDateTime start = lastCycleStart_.value_or(now);
    lastCycleStart_.reset();
    if (settings_.auditLogRetention() == SettingsStore::AuditLogRetention::off)
        return;
    AuditLog::Entry entry;
    entry.type = AuditLog::CallType::update;
    entry.setEndpoint(url);
    entry.statusCode = statusCode;
    entry.durationMs = std::max<qint64>(0, start.msecsTo(now));
    entry.outcome = outcome;
    auditLog_.record(std::move(entry));
}

void UpdaterAuditDelegate::resumePostponedInstall() {
    if (!deferredInstall_)
        return;
    if (isDictationInFlight && isDictationInFlight())
        return;
    const std::function<void()> action = std::exchange(deferredInstall_, {});
    qCInfo(lcApp).noquote() << "[updater] dictation finished — resuming the postponed install";
    action();
}
