#include "App/Tray/InsertionMenuActions.h"

#include "App/Tray/RecoveryMenuActions.h"
#include "Devices/InjectQueue.h"
#include "Devices/InjectSlot.h"
#include "Orchestrator/SecureInputAlert.h"
#include "Orchestrator/TakeMessages.h"
#include "Orchestrator/TakeTranscriber.h"
#include "Platform/Log.h"
#include "Platform/TextInput/Pasteboard.h"
#include "Processing/AnswerGuard.h"
#include "Settings/SettingsStore.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/RecoveryStore.h"
#include "Support/Text.h"
#include "Transcription/TranscriptionEngines.h"

namespace {

using Mode = SettingsTypes::TranscriptionMode;

const QString stillSaved = QStringLiteral(" — still saved in the menu.");

}  // namespace

InsertionMenuActions::InsertionMenuActions(Dependencies dependencies)
    : d_(std::move(dependencies)) {}

bool InsertionMenuActions::idle() const {
    return d_.dictation.phase() == DictationOrchestrator::Phase::idle;
}

QCoro::Task<Result<void, TextInjector::InjectError>> InsertionMenuActions::injectInTurn(
    QString text) {
    InjectSlot slot = d_.injectQueue.reserveSlot();
    co_await slot.awaitTurn();
    auto injected = co_await d_.dictation.inject(std::move(text));
    slot.release();
    co_return injected;
}

QCoro::Task<> InsertionMenuActions::pasteLastTranscript() {
    const std::optional<QString> text = d_.dictation.lastTranscript();
    if (!idle() || !text || text->isEmpty() || !d_.dictation.inject)
        co_return;
    const auto injected = co_await injectInTurn(*text);
    if (injected.ok()) {
        d_.dictation.noteInjection(*text);
        d_.dictation.startNameLearning(*text);
    } else {
        d_.report(QStringLiteral("Paste: ") + secureInputStatusText(injected.error()));
    }
}

QCoro::Task<> InsertionMenuActions::recoverInsert(QVariant represented) {
    if (!idle() || !d_.dictation.inject)
        co_return;
    const std::optional<RecoveryStore::Entry> entry =
        RecoveryMenuActions::findEntry(d_.recovered.entries(), represented);
    if (!entry)
        co_return;
    const auto injected = co_await injectInTurn(entry->text);
    if (!injected.ok()) {
        d_.report(QStringLiteral("Recover: ") + secureInputStatusText(injected.error()) +
                  stillSaved);
        co_return;
    }
    d_.dictation.noteInjection(entry->text);
    d_.recovered.remove(entry->id);
    d_.refreshStatusMenu();
}

QCoro::Task<> InsertionMenuActions::audioRecoverRetry(QVariant represented) {
    if (!idle())
        co_return;
    const std::optional<AudioRecoveryStore::Entry> entry =
        RecoveryMenuActions::findEntry(d_.savedAudio.entries(), represented);
    if (!entry)
        co_return;
    const std::optional<QString> audio = d_.savedAudio.audioURL(*entry);
    if (!audio)
        co_return;
    const StatusMenu::RetryRoute route = d_.retryRoute(*entry);
    if (route == StatusMenu::RetryRoute::unavailable) {
        d_.report(QStringLiteral(
            "Retry: this take can only be re-run on this computer, and the on-device model "
            "isn't available. It's still saved in the menu."));
        co_return;
    }
    std::optional<Reading> reading;
    if (route == StatusMenu::RetryRoute::cloud)
        reading.emplace(co_await readInCloud(*audio));
    else
        reading.emplace(co_await readOnDevice(*audio));
    co_await finishRetry(entry->id, std::move(*reading));
}

QCoro::Task<InsertionMenuActions::Reading> InsertionMenuActions::readInCloud(QString audioPath) {
    if (!d_.dictation.cloud)
        co_return fail(RouteFailure(TranscribeError::notSignedIn()));
    SettingsStore& settings = d_.settings;
    // The audio leaves only while the cloud is still the user's choice.
    std::function<bool()> stillCloud = [&settings] {
        return settings.transcriptionMode() == Mode::cloud;
    };
    auto response =
        co_await d_.dictation.cloud->transcribe(std::move(audioPath), std::nullopt, stillCloud);
    if (!response.ok())
        co_return fail(RouteFailure(response.error()));
    const TranscribeResponse& answer = response.value();
    if (answer.suppressed || (!answer.text.isEmpty() && answerSignal(answer.text)))
        co_return Heard{QString(), true};
    co_return Heard{answer.text, false};
}

QCoro::Task<InsertionMenuActions::Reading> InsertionMenuActions::readOnDevice(QString audioPath) {
    if (!d_.dictation.router)
        co_return fail(RouteFailure(
            LocalTranscribeError{QStringLiteral("On-device transcription isn't available yet")}));
    auto reading = co_await d_.dictation.router->transcribe(std::move(audioPath), std::nullopt,
                                                            TranscriptionRouter::Mode::local);
    if (!reading.ok())
        co_return fail(reading.error());
    co_return Heard{reading.value().text, false};
}

QCoro::Task<> InsertionMenuActions::finishRetry(QUuid id, Reading reading) {
    if (!reading.ok()) {
        d_.report(retryFailureMessage(reading.error()));
        co_return;
    }
    const Heard& heard = reading.value();
    // The copy is pasted anywhere, a terminal included: it carries no control characters, and
    // a reading of nothing else counts as silence.
    const QString text = Text::withoutControlCharacters(heard.text);
    if (text.isEmpty()) {
        // Silence is kept too: the user may know better and discards it from the menu.
        d_.report(heard.answered ? QStringLiteral("Retry: the model answered instead of "
                                                  "transcribing — still saved in the menu, "
                                                  "try again.")
                                 : QStringLiteral("Retry: no speech detected in the saved audio") +
                                       stillSaved);
        d_.refreshStatusMenu();
        co_return;
    }
    co_await d_.pasteboard.writeText(text);
    d_.savedAudio.remove(id);
    d_.refreshStatusMenu();
    d_.report(QStringLiteral(
        "Retry succeeded — transcript copied to the clipboard. Paste anywhere with Ctrl+V."));
}

QString InsertionMenuActions::retryFailureMessage(const RouteFailure& failure) const {
    const auto* transcribe = std::get_if<TranscribeError>(&failure);
    // The client stops a retry only when the mode is no longer the cloud as it is about to send.
    if (transcribe && transcribe->kind == TranscribeError::Kind::cancelled)
        return QStringLiteral(
            "Retry stopped: On this computer is selected now, so the audio wasn't sent. "
            "It's still saved in the menu.");
    if (transcribe)
        return QStringLiteral("Retry: ") + transcribeErrorText(*transcribe) + stillSaved;
    return QStringLiteral("Retry: ") + describe(failure) + stillSaved;
}
