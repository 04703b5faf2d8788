#pragma once

#include <QString>

#include "Orchestrator/CleanupStage.h"
#include "Orchestrator/ParagraphStage.h"
#include "Orchestrator/SecureInputAlert.h"
#include "Orchestrator/TakeCompletion.h"
#include "Orchestrator/TakeDelivery.h"
#include "Orchestrator/TakeFailure.h"
#include "Orchestrator/TextAcquisition.h"
#include "Orchestrator/TranscriptGuardChain.h"

class AudioRecoveryStore;
class LLMCleanupClient;
class VerbatimReview;

// The completion of a released take, in its fixed stages: the transcript is obtained and
// guarded, cleaned up or structured into paragraphs by the take's output mode, and typed in
// its slot's turn; every failure ends in its message and, where text or audio exists, in
// the recovery stores. Main thread only.
class DictationCompletion final : public TakeCompletion {
public:
    struct Dependencies {
        ShellPresenter& shell;
        SettingsStore& settings;
        UserDefaults& defaults;
        TakeTranscriber& transcriber;
        VocabularyService& vocabulary;
        SnippetStore& snippets;
        SpellChecker& spellChecker;
        LLMCleanupClient& cleanupClient;
        VerbatimReview& review;
        TranscriptWAL& wal;
        RecoveryStore& recovery;
        AudioRecoveryStore& audioRecovery;
        AuditLog& auditLog;
        Clock& clock;
        TakeDelivery::Injector inject;
        TakeDelivery::FrontmostLookup frontmostApplication;
        DurationReader audioDuration;
        // Where the audio of delivered takes is kept when the user asks for it.
        QString takeAudioFolder;
        TakeDelivery::TextTaken textTaken = {};
    };

    explicit DictationCompletion(Dependencies dependencies);

    QCoro::Task<> completeTake(TakeRecord& take) override;

    // Shared with the menu's actions that type a recovered dictation.
    SecureInputAlert& secureInputAlert() { return secureInputAlert_; }

private:
    static TextAcquisition::Take acquisitionTake(const TakeRecord& take);
    static TranscriptGuardChain::Take guardTake(const TakeRecord& take);
    // Ends the take when the guard chain left nothing to type; true when it did.
    QCoro::Task<bool> endedWithoutText(const TakeRecord& take,
                                       const TranscriptGuardChain::Guarded& guarded,
                                       TakeProgress progress);
    // The output mode and the stage it leads to: cleanup, paragraphs or none.
    QCoro::Task<TakeProgress> transform(TakeRecord& take, TakeProgress progress);
    QCoro::Task<TakeProgress> cleanUp(TakeRecord& take, TakeProgress progress,
                                      std::optional<QString> bundle);

    Dependencies d_;
    TextAcquisition acquisition_;
    TranscriptGuardChain guardChain_;
    CleanupStage cleanup_;
    ParagraphStage paragraphs_;
    SecureInputAlert secureInputAlert_;
    TakeFailure failure_;
    TakeDelivery delivery_;
};
