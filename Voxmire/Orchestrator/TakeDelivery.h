#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Devices/TextInjector.h"
#include "Orchestrator/TakeProgress.h"
#include "Platform/TextInput/Workspace.h"
#include "Storage/RecoveryStore.h"
#include "Support/Result.h"

class AuditLog;
class Clock;
class SettingsStore;
class ShellPresenter;
class TakeFailure;
class TranscriptWAL;
struct TakeRecord;

// The last stage of a take: in its slot's turn it types the final text (with a joining
// space after a recent dictation) into the window where the key was released, or keeps it
// as a recovered dictation when the focus moved elsewhere (to another application before the
// turn, or to another window or field up to the moment of typing), then does the bookkeeping
// of a delivered take. Any other refusal of the injector ends in the failure outcomes. Main
// thread only.
class TakeDelivery {
public:
    using Injector = std::function<QCoro::Task<Result<void, TextInjector::InjectError>>(
        QString text, InsertionTarget target)>;
    using FrontmostLookup = std::function<std::optional<RunningApplication>()>;
    using TextTaken = std::function<QCoro::Task<>()>;

    struct Dependencies {
        ShellPresenter& shell;
        SettingsStore& settings;
        TranscriptWAL& wal;
        RecoveryStore& recovery;
        AuditLog& auditLog;
        TakeFailure& failure;
        Clock& clock;
        Injector inject;
        FrontmostLookup frontmostApplication;
        // Where the audio of delivered takes is kept when the user asks for it.
        QString takeAudioFolder;
        // This application's own id: the review window may hold the focus after a review.
        QString ownAppId;
        // Resumes once the target has taken the typed text (the clipboard read after a
        // paste); the bookkeeping of a delivered take waits for it, so that it never holds
        // up the transfer. None: the bookkeeping follows at once.
        TextTaken textTaken = {};
    };

    // A dictation this soon after the previous one, right after its text in the same field,
    // continues it with a space.
    static constexpr double kJoinSpaceSeconds = 60.0;
    static constexpr double kFallbackPillSeconds = 5.0;

    explicit TakeDelivery(Dependencies dependencies);

    // The desktop's own: text typed by the injector (and taken from it), the frontmost
    // application of the workspace.
    static Injector injectingWith(TextInjector& injector);
    static TextTaken takenFrom(TextInjector& injector);
    static FrontmostLookup frontmostOf(Workspace& workspace);

    QCoro::Task<> deliver(TakeRecord& take, TakeProgress progress);

    // True only when both are known and differ.
    static bool focusMoved(const std::optional<QString>& releaseBundle,
                           const std::optional<QString>& nowBundle);
    static QString withJoiningSpace(const QString& text, bool autoPrependSpace,
                                    const std::optional<QDateTime>& lastInjectionAt,
                                    const QDateTime& now, bool continuesLast);

private:
    std::optional<QString> frontmostBundle() const;
    bool mustDivert(const TakeRecord& take, const TakeProgress& progress,
                    const std::optional<QString>& nowBundle) const;
    void divert(const TakeRecord& take, const TakeProgress& progress, const QString& text,
                const std::optional<QString>& nowBundle);
    // Waits for the write of the take's write-ahead entry (the injector waits for it too,
    // before it writes); an entry that could not be written is none.
    static QCoro::Task<> entryOnDisk(TakeProgress& progress);
    // A take released in one of our windows, where no text field of ours took it.
    void keepFromOwnWindow(const TakeRecord& take, const TakeProgress& progress,
                           const QString& text);
    // Keeps an undelivered take with the recovered dictations and says so, its messages
    // beginning with `lead`.
    void keep(const TakeRecord& take, const TakeProgress& progress, const QString& text,
              RecoveryStore::Reason reason, const QString& lead);
    // What was typed where.
    struct Insertion {
        InsertionPlace place;
        QString typed;
    };
    QCoro::Task<> bookkeeping(TakeRecord& take, TakeProgress progress, Insertion insertion,
                              qint64 injectMs);
    QString perceivedBreakdown(const TakeRecord& take, const TakeProgress& progress,
                               qint64 endToEndMs, qint64 injectMs) const;

    Dependencies d_;
};
