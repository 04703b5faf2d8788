#include "App/TakePresenter.h"

#include <QMessageBox>
#include <QPushButton>

#include "App/NameLearning.h"
#include "App/Pills/ErrorPill.h"
#include "App/Pills/PartialView.h"
#include "App/Tray/ShellServices.h"
#include "App/Tray/StatusLine.h"
#include "App/UsageTracker.h"
#include "Devices/AudioLevel.h"
#include "Diagnostics/UpdaterAuditDelegate.h"
#include "Platform/Audio/SoundLoader.h"
#include "Platform/Log.h"
#include "Settings/SettingsStore.h"

namespace {

constexpr double kRecoveryNudgeSeconds = 6;
constexpr qint64 kRecoveryNudgeQuietSeconds = 600;

}  // namespace

TakePresenter::TakePresenter(Dependencies dependencies)
    : d_(std::move(dependencies)),
      recordingPill_(AudioLevel::shared(), d_.clock),
      partialLabel_(d_.clock),
      recoveryPill_(ErrorPill::shared(), d_.clock),
      cues_(SoundLoader::standard(), SettingsStore::shared(), d_.clock) {
    recordingCounter_.setInterval(std::chrono::seconds(1));
    connect(&recordingCounter_, &QTimer::timeout, this, &TakePresenter::tickRecordingCounter);
}

TakePresenter::~TakePresenter() = default;

void TakePresenter::follow(DictationOrchestrator& orchestrator) {
    orchestrator_ = &orchestrator;
    connect(&orchestrator, &DictationOrchestrator::phaseChanged, this,
            &TakePresenter::phaseChanged);
}

void TakePresenter::phaseChanged(DictationOrchestrator::Phase phase) {
    using Phase = DictationOrchestrator::Phase;
    refreshStatusMenu();
    switch (phase) {
        case Phase::transcribing:
            stopRecordingCounter();
            break;
        case Phase::recording:
            displayWake_.acquire();
            startRecordingCounter();
            break;
        case Phase::idle:
            resumePostponedInstall();
            displayWake_.release();
            stopRecordingCounter();
            showRecoveryNudgeIfDue();
            if (orchestrator_->activeDeliveries() == 0)
                flushDeferredTelemetry();
            break;
    }
}

void TakePresenter::showError(const QString& message, const std::optional<QString>& pillText,
                              bool autoClear) {
    d_.statusLine.showError(message, pillText, autoClear);
}

void TakePresenter::showErrorPill(const QString& text, double seconds) {
    d_.services.showErrorPill(text, seconds);
}

void TakePresenter::showRecoveryPill(const QString& text, const QUuid& entry, double seconds) {
    recoveryPill_.show(
        text,
        [self = QPointer(this), entry] { return self && self->d_.copyRecoveredDictation(entry); },
        seconds);
}

// Never modal: a take that could not type its text must not wait for the user.
void TakePresenter::showSecureInputAlert(const QString& title, const QString& text,
                                         std::function<void()> onDontShowAgain) {
    auto* alert = new QMessageBox(QMessageBox::Information, title, text);
    // One role for both, so that the buttons keep this order on every desktop's layout.
    QPushButton* gotIt = alert->addButton(QStringLiteral("Got it"), QMessageBox::AcceptRole);
    QPushButton* dontShow =
        alert->addButton(QStringLiteral("Don't show again"), QMessageBox::AcceptRole);
    alert->setDefaultButton(gotIt);
    alert->setEscapeButton(gotIt);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::buttonClicked, alert,
            [dontShow, onDontShowAgain = std::move(onDontShowAgain)](QAbstractButton* button) {
                if (button == dontShow && onDontShowAgain)
                    onDontShowAgain();
            });
    alert->open();
}

void TakePresenter::showSignInWindow() {
    d_.services.presentSignInWindow();
}

void TakePresenter::refreshStatusMenu() {
    d_.refreshStatusMenu();
}

QString TakePresenter::statusLine() const {
    return d_.statusLine.text().value_or(QString());
}

void TakePresenter::setStatusLine(const QString& text) {
    d_.statusLine.setText(text);
}

void TakePresenter::playStartCue() {
    cues_.playStartCue();
}

void TakePresenter::playStopCue() {
    cues_.playStopCue();
}

void TakePresenter::showRecordingPill() {
    recordingPill_.show();
}

std::optional<ShellPresenter::PillToken> TakePresenter::showProcessingPill() {
    return recordingPill_.showProcessing();
}

void TakePresenter::hideRecordingPill() {
    recordingPill_.hide();
}

void TakePresenter::hideRecordingPillForTake(std::optional<PillToken> token) {
    recordingPill_.hideForTake(token);
}

void TakePresenter::showPartialLabel(const QString& text) {
    partialLabel_.show(text);
}

void TakePresenter::setPartialLabelText(const QString& text) {
    if (PartialView* view = partialLabel_.contentView()) {
        view->setText(text);
        partialLabel_.relayout();
        // The count only: what was said stays out of the log.
        qCDebug(lcApp).noquote()
            << QStringLiteral("[partial] label shows %1 words")
                   .arg(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    }
}

void TakePresenter::hidePartialLabel() {
    partialLabel_.hide();
}

void TakePresenter::startRecordingCounter() {
    if (recordingCounterStartedAt_)
        return;
    recordingCounterStartedAt_ = d_.clock.now();
    recordingCounter_.start();
    tickRecordingCounter();
}

void TakePresenter::tickRecordingCounter() {
    if (recordingCounterStartedAt_)
        d_.showRecordingCounter(elapsedLabel(recordingCounterStartedAt_->secsTo(d_.clock.now())));
}

void TakePresenter::stopRecordingCounter() {
    recordingCounter_.stop();
    recordingCounterStartedAt_.reset();
    d_.showRecordingCounter(std::nullopt);
}

QString TakePresenter::elapsedLabel(qint64 seconds) {
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void TakePresenter::resumePostponedInstall() {
    d_.updater.resumePostponedInstall();
}

void TakePresenter::showRecoveryNudgeIfDue() {
    const int count = orchestrator_->pendingRecoveryNudgeCount();
    if (count < 1)
        return;
    const QDateTime now = d_.clock.now();
    const bool quiet =
        lastRecoveryNudgeAt_ && lastRecoveryNudgeAt_->secsTo(now) < kRecoveryNudgeQuietSeconds;
    if (!quiet && SettingsStore::shared().showPill()) {
        d_.services.showErrorPill(RecoveryPill::savedTakesLabel(count), kRecoveryNudgeSeconds);
        lastRecoveryNudgeAt_ = now;
    }
    orchestrator_->resetRecoveryNudgeCount();
}

void TakePresenter::startNameLearning(const QString& pasted) {
    nameLearningWatcher().start(pasted);
}

void TakePresenter::recordUsage(double seconds) {
    UsageTracker::shared().record(seconds);
}

void TakePresenter::sendTelemetry(TelemetryService::Event event,
                                  const TelemetryService::Properties& properties, bool deferred) {
    if (deferred)
        TelemetryService::shared().enqueueDeferred(event, properties);
    else
        d_.services.captureTelemetry(event, properties);
}

void TakePresenter::flushDeferredTelemetry() {
    TelemetryService::shared().flushDeferredEvents();
}
