#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "Platform/Net/UpdateFeedDelegate.h"

class AuditLog;
class Clock;
class SettingsStore;

// Turns the update feed's reports into the state the status menu shows and writes one
// audit entry for every finished update check. The feed may report from any thread; every
// change happens on the main thread.
class UpdaterAuditDelegate final : public QObject, public UpdateFeedDelegate {
    Q_OBJECT
public:
    class State {
    public:
        enum class Kind {
            updateAvailable,
            downloaded,
            upToDate,
            checking,
            checkFailed,
            // The update was refused before its download: larger than an update may be, or
            // without room on the disk.
            tooLarge,
            noRoom,
        };

        static State updateAvailable(QString version) { return {Kind::updateAvailable, version}; }
        static State downloaded(QString version) { return {Kind::downloaded, version}; }
        static State upToDate() { return {Kind::upToDate, {}}; }
        static State checking() { return {Kind::checking, {}}; }
        static State checkFailed() { return {Kind::checkFailed, {}}; }
        static State tooLarge(QString version) { return {Kind::tooLarge, version}; }
        static State noRoom(QString version) { return {Kind::noRoom, version}; }

        Kind kind() const { return kind_; }
        // The display version of an available, downloaded or refused update.
        const QString& version() const { return version_; }
        bool operator==(const State&) const = default;

    private:
        State(Kind kind, QString version) : kind_(kind), version_(std::move(version)) {}
        Kind kind_;
        QString version_;
    };

    // Used when the updater names no feed of its own.
    static constexpr const char* kDefaultFeedUrl = "https://voxmire.app/appcast.xml";

    UpdaterAuditDelegate(SettingsStore& settings, AuditLog& auditLog, Clock& clock);

    State state() const { return state_; }
    std::function<bool()> isDictationInFlight;

    // Runs an install held back while a dictation was in flight, once none is.
    void resumePostponedInstall();

    void didFinishLoadingFeed(const UpdateFeed& updater) override;
    void didNotFindUpdate(const UpdateFeed& updater) override;
    void didFindValidUpdate(const UpdateFeed& updater, const UpdateItem& item) override;
    void didDownloadUpdate(const UpdateFeed& updater, const UpdateItem& item) override;
    void didAbort(const UpdateFeed& updater, const UpdateError& error) override;

signals:
    void stateChanged(const UpdaterAuditDelegate::State& state);

private:
    // Runs `body` as a task of the main thread (dropped when this delegate is gone by then).
    void onMainThread(std::function<void()> body);
    void setState(State state);
    void beginUpdateCycle();
    void recordUpdateCheck(const std::optional<QUrl>& feedUrl, const QString& outcome,
                           qint64 statusCode);
    // What the menu says of a cycle that ended with `error`; on the main thread.
    State failedState(const UpdateError& error) const;

    SettingsStore& settings_;
    AuditLog& auditLog_;
    Clock& clock_;
    State state_ = State::upToDate();
    std::optional<QDateTime> lastCycleStart_;
    std::function<void()> deferredInstall_;
};
