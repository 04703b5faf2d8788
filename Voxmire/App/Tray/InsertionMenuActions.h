#pragma once

#include <QUuid>
#include <QVariant>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "App/Tray/DictationHooks.h"
#include "App/Tray/StatusMenu.h"
#include "Transcription/TranscriptionErrors.h"

class AudioRecoveryStore;
class InjectQueue;
class Pasteboard;
class RecoveryStore;
class SettingsStore;

// The status menu's actions that hand text back to the user: type the last transcript
// again, type a recovered dictation, transcribe saved audio again onto the clipboard.
// Insertions take an inject slot like a take does, so they never interleave with a take
// being typed. Every outcome is reported through `report`; an entry leaves its store only
// when its text was delivered.
class InsertionMenuActions {
public:
    struct Dependencies {
        RecoveryStore& recovered;
        AudioRecoveryStore& savedAudio;
        Pasteboard& pasteboard;
        InjectQueue& injectQueue;
        SettingsStore& settings;
        // Read at each action: the dictation side may be wired after this is made.
        const DictationHooks& dictation;
        std::function<StatusMenu::RetryRoute(const AudioRecoveryStore::Entry&)> retryRoute;
        // The status line with its error pill, cleared after a while.
        std::function<void(const QString& message)> report;
        std::function<void()> refreshStatusMenu;
    };

    explicit InsertionMenuActions(Dependencies dependencies);

    QCoro::Task<> pasteLastTranscript();
    // Types the entry's text; the entry goes once it is typed.
    QCoro::Task<> recoverInsert(QVariant represented);
    // Transcribes the saved audio again and copies the text without its control characters;
    // the entry goes once it is copied.
    QCoro::Task<> audioRecoverRetry(QVariant represented);

private:
    // What a retry heard: its text, or none with whether the model answered instead.
    struct Heard {
        QString text;
        bool answered = false;
    };
    using Reading = Result<Heard, RouteFailure>;

    bool idle() const;
    // Waits for its turn, types, and releases the slot whatever happens.
    QCoro::Task<Result<void, TextInjector::InjectError>> injectInTurn(QString text);
    QCoro::Task<Reading> readInCloud(QString audioPath);
    QCoro::Task<Reading> readOnDevice(QString audioPath);
    QCoro::Task<> finishRetry(QUuid id, Reading reading);
    QString retryFailureMessage(const RouteFailure& failure) const;

    Dependencies d_;
};
