#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "Devices/LevelTally.h"
#include "Orchestrator/TextAcquisition.h"
#include "Storage/TranscriptWAL.h"

class AuditLog;
class Clock;
class SettingsStore;
class SnippetStore;
class SpellChecker;
class VocabularyService;

// The second stage of a take's completion: in a fixed order, removes an echo of the
// transcription prompt, drops hosted texts that read like a model's answer or contradict
// the on-device draft, drops phantom readings of near-silent takes, corrects the personal
// vocabulary, expands snippets and writes the text ahead to the recovery log. Main thread.
class TranscriptGuardChain {
public:
    struct Dependencies {
        VocabularyService& vocabulary;
        SnippetStore& snippets;
        TranscriptWAL& wal;
        AuditLog& auditLog;
        SpellChecker& spellChecker;
        SettingsStore& settings;
        Clock& clock;
    };

    // What the chain reads of the take besides its text.
    struct Take {
        std::optional<QString> prompt;
        QString draft;  // the live preview's text at the release
        float peak = 0;
        LevelSummary levelSummary;
        double heldSeconds = 0;
        QDateTime releaseTime;
        std::optional<QString> intendedAppName;
        std::optional<QString> intendedBundle;
        quint64 slot = 0;
        // Named in the write-ahead log, so that a recovery settles it with the text.
        QString captureFile;
    };

    enum class Verdict {
        deliver,
        // A near-silent take read as a few words: dropped without a message.
        phantom,
        // Nothing left of a hosted reading: the no-text outcome, with the dropped reason.
        noTextCloud,
        // An empty on-device reading: the pill says no speech was detected.
        noTextOnDevice,
    };

    struct Guarded {
        Verdict verdict = Verdict::deliver;
        QString text;
        std::optional<QString> droppedReason;
        // The take's write-ahead entry, being written; none when nothing is written.
        std::optional<TranscriptWAL::Writing> wal;
        // The text to remember as the last transcript; none when it stays as it was.
        std::optional<QString> lastTranscript;
    };

    static constexpr int kPromptTermLimit = 50;

    explicit TranscriptGuardChain(Dependencies dependencies);

    Guarded run(const TextAcquisition::Text& acquired, const Take& take);

private:
    QString stripEcho(const QString& text, const Take& take) const;
    std::optional<QString> cloudGuardSignal(const QString& text, const Take& take) const;
    void recordPhantom(bool readBack, const Take& take) const;
    QString transform(const QString& text);

    Dependencies d_;
};
