#pragma once

#include <QString>
#include <QUuid>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Devices/TextInjector.h"
#include "Orchestrator/TakeProgress.h"
#include "Support/Clock.h"
#include "Transcription/TranscriptionEngines.h"
#include "Transcription/TranscriptionErrors.h"

class AudioRecoveryStore;
class RecoveryStore;
class SecureInputAlert;
class ShellPresenter;
class TakeOwner;
class TranscriptWAL;
struct TakeRecord;

// The endings of a take that types nothing: what can be saved goes to the recovery stores
// (the audio while there is no text yet, the text once there is one), the user learns it on
// the status line and in a pill, and the take's write-ahead entry and recording pill are
// settled. Main thread only.
class TakeFailure {
public:
    struct Dependencies {
        ShellPresenter& shell;
        RecoveryStore& recovery;
        AudioRecoveryStore& audioRecovery;
        TranscriptWAL& wal;
        SecureInputAlert& secureInputAlert;
        Clock& clock;
        DurationReader audioDuration;
    };

    static constexpr Clock::Duration kSavedStatusDelay = std::chrono::seconds(35);
    static constexpr double kRecoveryPillSeconds = 30;
    static constexpr double kSignedOutPillSeconds = 16;

    explicit TakeFailure(Dependencies dependencies);

    // A hosted reading left no text.
    QCoro::Task<> noText(const TakeRecord& take, TakeProgress progress);
    // The transcription failed before there was any text.
    QCoro::Task<> transcriptionFailed(const TakeRecord& take, RouteFailure failure,
                                      TakeProgress progress);
    // The injector refused `text` (the text as dictated, without a joining space).
    void injectFailed(const TakeRecord& take, const TextInjector::InjectError& error,
                      const QString& text, const TakeProgress& progress);

    // Tells where an undelivered text kept in the recovered dictations is: saved (with
    // `savedMessage` and `savedPill`), or, when the data folder cannot be written, held only
    // until quit, beginning with `lead`; such a text is also the last transcript, for "Paste
    // last transcript".
    void showKeptText(TakeOwner& owner, const QString& lead, const QString& text,
                      const QString& savedMessage, const QString& savedPill,
                      const std::optional<QUuid>& entry);
    // The status line of a text saved to the recovered dictations, and its pill while no
    // newer take is busy.
    void showSavedToRecoveryPill(TakeOwner& owner, const QString& message, const QString& pillText,
                                 const std::optional<QUuid>& entry);
    // Every ending's last step: the write-ahead entry is settled and the take's recording
    // pill goes.
    void end(const TakeRecord& take, const TakeProgress& progress);

private:
    // What an ending that keeps the audio shows, saved or not.
    struct AudioEnding {
        QString outcome;
        QString savedMessage;
        QString savedPill;
        QString message;
        std::optional<QString> pill;
        bool nudgeWhenSaved = false;
        bool refreshWhenNotSaved = false;
    };

    QCoro::Task<bool> saveAudio(const TakeRecord& take, const TakeProgress& progress,
                                QString outcome);
    QCoro::Task<> endWithAudio(const TakeRecord& take, TakeProgress progress, AudioEnding ending);
    QCoro::Task<> signedOut(const TakeRecord& take, TakeProgress progress);
    static AudioEnding transcriptionEnding(const RouteFailure& failure);

    Dependencies d_;
    quint64 savedGeneration_ = 0;
};
