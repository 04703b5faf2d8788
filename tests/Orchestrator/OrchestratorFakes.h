#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

#include "Orchestrator/ShellPresenter.h"
#include "Orchestrator/TakeCapture.h"
#include "Orchestrator/TakeCompletion.h"
#include "Orchestrator/TakeOwner.h"
#include "Orchestrator/TakeRecord.h"
#include "Orchestrator/TakeTranscriber.h"
#include "Orchestrator/VerbatimReview.h"
#include "support/TestSupport.h"

// A capture file with some bytes in a new private folder of the test, so that copying its
// audio succeeds.
inline QString makeTestCaptureFile() {
    const QString folder =
        TestSupport::testRoot() + "/captures-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(folder);
    const QString path = folder + "/capture.wav";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(4096, 'a'));
    return path;
}

// A capture whose stop waits until the test finishes it with a file or an error.
class FakeTakeCapture final : public TakeCapture {
public:
    Result<void, AudioError> startCapture(double, TakeCapture* previous,
                                          std::optional<SettingsTypes::TranscriptionMode>,
                                          std::function<void()> onMaxDuration) override {
        if (startError)
            return fail(*startError);
        adopted = previous != nullptr && adoptsPrevious;
        maxDurationHandler = std::move(onMaxDuration);
        return {};
    }
    QCoro::Task<Result<QString, AudioError>> stopCapture(std::function<void()>,
                                                         CancelToken cancel) override {
        stopCalls++;
        cancelToken = cancel;
        co_await stopGate.value();
        if (stopError)
            co_return fail(*stopError);
        co_return QString(file);
    }
    void finishStop() { stopGate.set(true); }
    void markRelease() override { releaseMarked = true; }
    bool didAdoptPreviousEngine() const override { return adopted; }
    void tearDownEngine() override { tornDown = true; }
    void discardCaptureFile() override { discarded = true; }
    void setOnAudioBuffer(std::function<void(const AudioBuffer&)>) override {}
    float peakLevel() const override { return 0.4f; }
    LevelSummary levelSummary() const override { return {}; }

    std::optional<AudioError> startError;
    std::optional<AudioError> stopError;
    QString file = QStringLiteral("/nonexistent/capture.wav");
    bool adoptsPrevious = false;
    bool adopted = false;
    bool releaseMarked = false;
    bool tornDown = false;
    bool discarded = false;
    int stopCalls = 0;
    CancelToken cancelToken;
    std::function<void()> maxDurationHandler;
    SharedResult<bool> stopGate;
};

// Records what the orchestrator asked of the shell.
class FakeShellPresenter final : public ShellPresenter {
public:
    void showError(const QString& message, const std::optional<QString>& pillText,
                   bool autoClear) override {
        errors << message;
        line = message;
        lastPillText = pillText;
        lastAutoClear = autoClear;
    }
    void showErrorPill(const QString& text, double seconds) override {
        errorPills << qMakePair(text, seconds);
    }
    void showRecoveryPill(const QString& text, const QUuid& entry, double seconds) override {
        recoveryPills << RecoveryPillShown{text, entry, seconds};
    }
    void showSecureInputAlert(const QString& title, const QString& text,
                              std::function<void()> onDontShowAgain) override {
        alerts << title + "\n" + text;
        dontShowAgain = std::move(onDontShowAgain);
    }
    void showSignInWindow() override { signInShown++; }
    void refreshStatusMenu() override { menuRefreshes++; }
    QString statusLine() const override { return line; }
    void setStatusLine(const QString& text) override { line = text; }
    void playStartCue() override { events << "startCue"; }
    void playStopCue() override { events << "stopCue"; }
    void showRecordingPill() override {
        pillToken++;
        pillVisible = true;
    }
    std::optional<PillToken> showProcessingPill() override {
        return pillVisible ? std::optional<PillToken>(pillToken) : std::nullopt;
    }
    void hideRecordingPill() override { pillVisible = false; }
    void hideRecordingPillForTake(std::optional<PillToken> token) override {
        if (token && *token == pillToken)
            pillVisible = false;
    }
    void hidePartialLabel() override {}
    void startRecordingCounter() override { events << "counterStart"; }
    void stopRecordingCounter() override { events << "counterStop"; }
    void acquireDisplayWake() override {}
    void releaseDisplayWake() override {}
    void resumePostponedInstall() override { installResumes++; }
    void showRecoveryNudgeIfDue() override {}
    void startNameLearning(const QString& pasted) override { nameLearning << pasted; }
    void recordUsage(double seconds) override { usage << seconds; }
    void sendTelemetry(TelemetryService::Event event,
                       const TelemetryService::Properties& properties, bool deferred) override {
        if (event == TelemetryService::Event::dictationStarted)
            events << (deferred ? "startedDeferred" : "startedSent");
        telemetry.push_back({event, properties});
    }
    void flushDeferredTelemetry() override { flushes++; }

    struct RecoveryPillShown {
        QString text;
        QUuid entry;
        double seconds;
    };
    struct Sent {
        TelemetryService::Event event;
        TelemetryService::Properties properties;
    };

    QStringList errors;
    std::optional<QString> lastPillText;
    bool lastAutoClear = false;
    QStringList events;
    QList<QPair<QString, double>> errorPills;
    QList<RecoveryPillShown> recoveryPills;
    QStringList alerts;
    std::function<void()> dontShowAgain;
    int signInShown = 0;
    QStringList nameLearning;
    QList<double> usage;
    std::vector<Sent> telemetry;
    QString line;
    int menuRefreshes = 0;
    int installResumes = 0;
    int flushes = 0;
    PillToken pillToken = 0;
    bool pillVisible = false;
};

// A completion that waits until the test finishes it, remembering each take it got.
class FakeCompletion final : public TakeCompletion {
public:
    QCoro::Task<> completeTake(TakeRecord& take) override {
        slots_.push_back(take.slot.number());
        auto gate = gate_;
        co_await gate.value();
    }
    void finishAll() { gate_.set(true); }

    std::vector<quint64> slots_;
    SharedResult<bool> gate_;
};

// A take's realtime stream that answers what the test set.
class FakeStream final : public TakeStream {
public:
    QCoro::Task<bool> awaitsOnlyTheWholeTake() override { co_return wholeTakeOnly; }
    QCoro::Task<std::optional<QString>> slicedTextBehindTheWholeTake() override {
        co_return std::optional<QString>(slicedText);
    }
    bool wholeTakeOnly = false;
    std::optional<QString> slicedText;
};

// The orchestrator as a take's completion sees it: idle or busy, and the failure pills it
// was asked to present.
class FakeTakeOwner final : public TakeOwner {
public:
    struct Presented {
        QString message;
        std::optional<QString> pillText;
        bool autoClear;
        bool countNudge;
    };

    bool isIdle() const override { return idle; }
    void presentPillUnlessBusy(const QString& message, const std::optional<QString>& pillText,
                               bool autoClear, bool countNudge) override {
        presented.push_back({message, pillText, autoClear, countNudge});
    }

    bool idle = true;
    std::vector<Presented> presented;
};

// A review window that answers at once with the choice the test set, remembering what it
// was shown; `whileOpen` runs while it is on screen.
class FakeVerbatimReview final : public VerbatimReview {
public:
    struct Shown {
        QString raw;
        QString cleaned;
        OutputMode mode;
        std::optional<QString> catastrophicReason;
    };

    QCoro::Task<Choice> present(QString raw, QString cleaned, OutputMode mode,
                                std::optional<QString> catastrophicReason) override {
        shown.push_back({raw, cleaned, mode, catastrophicReason});
        if (whileOpen)
            whileOpen();
        co_return Choice(choice);
    }

    Choice choice;
    std::function<void()> whileOpen;
    std::vector<Shown> shown;
};

// Answers every reading at once with the scripted text, recording the modes asked for.
class ScriptedTranscriber final : public TakeTranscriber {
public:
    QCoro::Task<Reading> transcribe(QString, std::optional<QString>,
                                    TranscriptionRouter::Mode mode) override {
        modes.push_back(mode);
        if (failure)
            co_return fail(*failure);
        TranscriptionRouter::Result result;
        result.text = text;
        result.modeUsed = usedMode.value_or(mode);
        co_return result;
    }

    QString text = QStringLiteral("from the batch");
    std::optional<TranscriptionRouter::Mode> usedMode;
    std::optional<RouteFailure> failure;
    std::vector<TranscriptionRouter::Mode> modes;
};
