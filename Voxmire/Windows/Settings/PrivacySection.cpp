#include "Windows/Settings/PrivacySection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Settings/SettingsStore.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/AuditLog.h"
#include "Storage/KeptTakeAudio.h"
#include "Storage/RecoveryStore.h"
#include "Windows/Settings/OnDeviceModel.h"
#include "Windows/Settings/PrivacyPresenter.h"
#include "Windows/Settings/SettingsControls.h"
#include "Windows/Settings/SettingsWindowDependencies.h"

using SettingsControls::TextStyle;
using Kind = LocalDataInventory::Kind;

namespace {

using Mode = SettingsTypes::TranscriptionMode;

QWidget* block(QVBoxLayout* layout, int spacing = 10) {
    auto* widget = new QWidget;
    SettingsControls::column(widget, spacing);
    layout->addWidget(widget);
    return widget;
}

QComboBox* menu(const QStringList& titles, const QString& name) {
    auto* combo = new QComboBox;
    combo->addItems(titles);
    combo->setAccessibleName(name);
    combo->setMaximumWidth(220);
    return combo;
}

}  // namespace

PrivacySection::PrivacySection(SettingsWindowDependencies& dependencies, QWidget* parent)
    : QWidget(parent), d_(dependencies) {
    auto* layout = SettingsControls::column(this, 24);
    layout->addWidget(SettingsControls::header(QStringLiteral("Privacy"), QString(), &subtitle_));
    buildMode(layout);
    layout->addWidget(SettingsControls::divider());
    buildAuditLog(layout);
    layout->addWidget(SettingsControls::divider());
    buildRecovery(layout);
    layout->addWidget(SettingsControls::divider());
    buildStoredData(layout);
    diagnosticsDivider_ = SettingsControls::divider();
    layout->addWidget(diagnosticsDivider_);
    buildDiagnostics(layout);
    refresh();
}

void PrivacySection::buildMode(QVBoxLayout* layout) {
    QWidget* mode = block(layout, 12);
    QLayout* column = mode->layout();
    column->addWidget(
        SettingsControls::label(QStringLiteral("Transcription mode"), TextStyle::headline));
    modeExplanation_ = SettingsControls::label(QString(), TextStyle::body);
    column->addWidget(modeExplanation_);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->setContentsMargins(0, 4, 0, 0);
    const std::array<Mode, 2> modes{Mode::cloud, Mode::local};
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const ModeCards::Text text = ModeCards::text(modes[i]);
        modeCards_[i] = new ChoiceCard(text.iconName, text.title, text.tagline, text.description);
        cards->addWidget(modeCards_[i], 1, Qt::AlignTop);
        connect(modeCards_[i], &ChoiceCard::clicked, this,
                [this, mode = modes[i]] { d_.settings.setTranscriptionMode(mode); });
    }
    static_cast<QVBoxLayout*>(column)->addLayout(cards);
    modeNotice_ = SettingsControls::label(QString(), TextStyle::footnote);
    column->addWidget(modeNotice_);

    contextBlock_ = block(layout);
    QWidget* context = contextBlock_;
    context_ = new QCheckBox(
        QStringLiteral("Bias transcription with clipboard, selected text and text before the "
                       "cursor"));
    context_->setAccessibleName(context_->text());
    context->layout()->addWidget(context_);
    context->layout()->addWidget(SettingsControls::label(
        QStringLiteral(
            "Off by default. In Cloud mode this means clipboard text, selected text and the text "
            "just before your cursor travel to the transcription service alongside your audio — "
            "useful for accuracy on proper nouns you've just copied, but worth leaving off if you "
            "handle passwords, secrets, or sensitive material in the same flow."),
        TextStyle::footnote));
    contextNote_ = SettingsControls::label(
        QStringLiteral("This control follows the personal-dictionary biasing toggle in the "
                       "Transcription tab — re-enable that to use clipboard biasing."),
        TextStyle::footnote);
    context->layout()->addWidget(contextNote_);
    connect(context_, &QCheckBox::toggled, this,
            [this](bool on) { d_.settings.setContextBiasingEnabled(on); });
}

void PrivacySection::buildAuditLog(QVBoxLayout* layout) {
    QWidget* log = block(layout);
    log->layout()->addWidget(SettingsControls::label(
        QStringLiteral("Audit log & dictation history"), TextStyle::headline));
    auditLogExplanation_ = SettingsControls::label(QString(), TextStyle::body);
    log->layout()->addWidget(auditLogExplanation_);
    auto* open = new QPushButton(QStringLiteral("Open audit log…"));
    open->setAccessibleName(open->text());
    log->layout()->addWidget(open);
    log->layout()->setAlignment(open, Qt::AlignLeft);
    connect(open, &QPushButton::clicked, this, [this] { d_.showAuditLog(); });

    QWidget* retention = block(layout);
    retention->layout()->addWidget(
        SettingsControls::label(QStringLiteral("Keep entries for"), TextStyle::subheadline));
    auditRetention_ =
        menu(PrivacyPresenter::auditLogRetentionTitles(), QStringLiteral("Keep entries for"));
    retention->layout()->addWidget(auditRetention_);
    auditExplanation_ = SettingsControls::label(QString(), TextStyle::footnote);
    retention->layout()->addWidget(auditExplanation_);
    retention->layout()->addWidget(SettingsControls::label(
        QStringLiteral("Includes the transcript text of the dictations it records. Stays on this "
                       "computer only — Voxmire never uploads it."),
        TextStyle::faint));
    connect(auditRetention_, &QComboBox::activated, this, &PrivacySection::chooseAuditLogRetention);
}

void PrivacySection::buildRecovery(QVBoxLayout* layout) {
    QWidget* recovery = block(layout);
    recovery->layout()->addWidget(
        SettingsControls::label(QStringLiteral("Recover lost dictations"), TextStyle::headline));
    recovery->layout()->addWidget(SettingsControls::label(
        QStringLiteral("If a dictation can't be typed where you expected — focus moved to another "
                       "window, or the app refused the text — Voxmire keeps the transcript so you "
                       "can recover it from the menu instead of losing it. Stored locally on this "
                       "computer, never uploaded."),
        TextStyle::body));
    recovery->layout()->addWidget(SettingsControls::label(
        QStringLiteral("Keep recovered dictations for"), TextStyle::subheadline));
    recoveryRetention_ = menu(PrivacyPresenter::recoveryRetentionTitles(),
                              QStringLiteral("Keep recovered dictations for"));
    recovery->layout()->addWidget(recoveryRetention_);
    recoveryExplanation_ = SettingsControls::label(QString(), TextStyle::footnote);
    recovery->layout()->addWidget(recoveryExplanation_);
    connect(recoveryRetention_, &QComboBox::activated, this, [this](int index) {
        d_.settings.setRecoveryRetention(
            allCases<SettingsTypes::RecoveryRetention>()[std::size_t(index)]);
    });
}

void PrivacySection::buildStoredData(QVBoxLayout* layout) {
    QWidget* stored = block(layout);
    auto* column = static_cast<QVBoxLayout*>(stored->layout());
    column->addWidget(
        SettingsControls::label(QStringLiteral("Stored on this computer"), TextStyle::headline));
    column->addWidget(SettingsControls::label(
        QStringLiteral("What Voxmire is holding on this computer, and what you can clear. None of "
                       "it is ever uploaded — this is your disk, not ours."),
        TextStyle::body));
    inventory_ = new QWidget;
    inventory_->setObjectName(QStringLiteral("inventory"));
    inventory_->setStyleSheet(QStringLiteral(
        "QWidget#inventory { background: rgba(128,128,128,15); border-radius: 8px; }"));
    inventory_->setAttribute(Qt::WA_StyledBackground);
    inventoryRows_ = SettingsControls::column(inventory_, 0);
    inventoryRows_->setContentsMargins(12, 0, 12, 0);
    column->addWidget(inventory_);

    keepAudio_ =
        new QCheckBox(QStringLiteral("Keep the audio of my last %1 dictations on this computer")
                          .arg(kKeptTakeLimit));
    keepAudio_->setAccessibleName(keepAudio_->text());
    column->addSpacing(6);
    column->addWidget(keepAudio_);
    column->addWidget(SettingsControls::label(
        QStringLiteral("Off by default. When a dictation comes out wrong, the recording shows what "
                       "was actually said. Kept only on this computer, never uploaded; the oldest "
                       "is deleted when a new one arrives, and turning this off deletes them all."),
        TextStyle::footnote));
    connect(keepAudio_, &QCheckBox::toggled, this, [this](bool on) {
        d_.settings.setKeepTakeAudio(on);
        refreshLocalDataSizes();
        refresh();
    });

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    eraseAll_ = new QPushButton(QStringLiteral("Erase all Voxmire data…"));
    eraseAll_->setAccessibleName(eraseAll_->text());
    actions->addWidget(eraseAll_);
    showFolder_ = new QPushButton(QStringLiteral("Show in file manager"));
    showFolder_->setAccessibleName(showFolder_->text());
    showFolder_->setVisible(!d_.dataFolder.isEmpty());
    actions->addWidget(showFolder_);
    actions->addStretch(1);
    column->addSpacing(6);
    column->addLayout(actions);
    column->addWidget(SettingsControls::label(
        PrivacyPresenter::eraseAllNote(d_.settings.cloudService()), TextStyle::faint));
    connect(eraseAll_, &QPushButton::clicked, this, &PrivacySection::confirmEraseAllLocalData);
    connect(showFolder_, &QPushButton::clicked, this,
            [this] { d_.openUrl(QUrl::fromLocalFile(d_.dataFolder)); });
}

void PrivacySection::buildDiagnostics(QVBoxLayout* layout) {
    diagnosticsBlock_ = block(layout);
    QWidget* diagnostics = diagnosticsBlock_;
    diagnostics_ = new QCheckBox(QStringLiteral("Send anonymous diagnostics"));
    diagnostics_->setAccessibleName(diagnostics_->text());
    diagnostics->layout()->addWidget(diagnostics_);
    diagnostics->layout()->addWidget(SettingsControls::label(
        QStringLiteral("Voxmire sends anonymous crash reports and feature-usage counts to help "
                       "find bugs. No transcripts, no personal info."),
        TextStyle::footnote));
    connect(diagnostics_, &QCheckBox::toggled, this, &PrivacySection::setDiagnosticsEnabled);
}

QHash<Kind, qint64> PrivacySection::counts() const {
    return {{Kind::auditLog, d_.auditLog.entries().size()},
            {Kind::audioRecovery, d_.audioRecovery.entries().size()},
            {Kind::takeAudio, listKeptTakes(d_.dataFolder).size()},
            {Kind::dictationRecovery, d_.recovery.entries().size()}};
}

void PrivacySection::refresh() {
    const SettingsStore& s = d_.settings;
    PrivacyPresenter::Inputs inputs;
    inputs.mode = s.transcriptionMode();
    inputs.canRunOnDevice = d_.canRunOnDevice;
    inputs.cpuBrand = d_.cpuBrand;
    inputs.modelInstalled = d_.model.installedModelFolder().has_value();
    inputs.cloudService = s.cloudService();
    inputs.vocabularyBiasing = s.vocabularyBiasingEnabled();
    inputs.auditLogRetention = s.auditLogRetention();
    inputs.recoveryRetention = s.recoveryRetention();
    inputs.counts = counts();
    inputs.sizes = sizes_;
    inputs.analyticsOptedOut = s.analyticsOptedOut();
    inputs.telemetryConfigured = d_.telemetry.configured;
    const auto view = PrivacyPresenter::present(inputs);

    subtitle_->setText(view.subtitle);
    modeExplanation_->setText(view.modeExplanation);
    auditLogExplanation_->setText(view.auditLogExplanation);
    for (std::size_t i = 0; i < modeCards_.size(); ++i) {
        modeCards_[i]->setSelected(view.modeCards[i].selected);
        modeCards_[i]->setEnabled(!view.modeCards[i].disabled);
        modeCards_[i]->setVisible(view.modeCards[i].shown);
    }
    modeNotice_->setText(view.modeNotice);
    modeNotice_->setVisible(!view.modeNotice.isEmpty());
    QPalette palette = modeNotice_->palette();
    QColor colour = view.modeNoticeIsWarning ? QColor(0xd9, 0x6c, 0x00)
                                             : this->palette().color(QPalette::WindowText);
    if (!view.modeNoticeIsWarning)
        colour.setAlphaF(0.62f);
    palette.setColor(QPalette::WindowText, colour);
    modeNotice_->setPalette(palette);

    const QSignalBlocker blockContext(context_);
    const QSignalBlocker blockAudit(auditRetention_);
    const QSignalBlocker blockRecovery(recoveryRetention_);
    const QSignalBlocker blockKeep(keepAudio_);
    const QSignalBlocker blockDiagnostics(diagnostics_);
    contextBlock_->setVisible(view.contextVisible);
    context_->setChecked(s.contextBiasingEnabled());
    context_->setEnabled(view.contextEnabled);
    contextNote_->setVisible(view.contextFollowsDictionaryNote);
    auditRetention_->setCurrentIndex(int(s.auditLogRetention()));
    auditExplanation_->setText(view.auditLogRetentionExplanation);
    recoveryRetention_->setCurrentIndex(int(s.recoveryRetention()));
    recoveryExplanation_->setText(view.recoveryRetentionExplanation);
    keepAudio_->setChecked(s.keepTakeAudio());
    diagnosticsDivider_->setVisible(view.diagnosticsVisible);
    diagnosticsBlock_->setVisible(view.diagnosticsVisible);
    diagnostics_->setChecked(view.diagnosticsOn);

    while (QLayoutItem* item = inventoryRows_->takeAt(0)) {
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    for (std::size_t i = 0; i < view.rows.size(); ++i) {
        const LocalDataInventoryRow& row = view.rows[i];
        auto* line = new QWidget;
        auto* rowLayout = new QHBoxLayout(line);
        rowLayout->setContentsMargins(0, 8, 0, 8);
        rowLayout->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(SettingsControls::label(row.title, TextStyle::plain));
        texts->addWidget(SettingsControls::label(row.detail, TextStyle::footnote));
        rowLayout->addLayout(texts, 1);
        auto* summary = SettingsControls::label(
            row.summaryText, row.isEmpty ? TextStyle::faint : TextStyle::footnote);
        summary->setWordWrap(false);
        summary->setAccessibleName(row.title + QStringLiteral(": ") + row.summaryText);
        rowLayout->addWidget(summary, 0, Qt::AlignTop);
        auto* clear = new QPushButton(QStringLiteral("Clear"));
        clear->setAccessibleName(QStringLiteral("Clear ") + row.title);
        clear->setEnabled(!row.isEmpty);
        rowLayout->addWidget(clear, 0, Qt::AlignTop);
        connect(clear, &QPushButton::clicked, this,
                [this, kind = row.id] { clearLocalData(kind); });
        inventoryRows_->addWidget(line);
        if (i + 1 < view.rows.size())
            inventoryRows_->addWidget(SettingsControls::divider());
    }
}

void PrivacySection::showEvent(QShowEvent* event) {
    refreshLocalDataSizes();
    refresh();
    QWidget::showEvent(event);
}

void PrivacySection::refreshLocalDataSizes() {
    if (d_.dataFolder.isEmpty())
        return;
    QHash<Kind, qint64> sizes;
    for (Kind kind : LocalDataInventory::rowKinds())
        sizes.insert(
            kind, LocalDataInventory::byteSize(LocalDataInventory::location(kind, d_.dataFolder)));
    sizes_ = sizes;
}

void PrivacySection::clearLocalData(Kind kind) {
    switch (kind) {
        case Kind::auditLog:
            d_.auditLog.clearAll();
            break;
        case Kind::dictationRecovery:
            d_.recovery.clearAll();
            break;
        case Kind::audioRecovery:
            d_.audioRecovery.clearAll();
            break;
        case Kind::takeAudio:
            deleteKeptTakes(d_.dataFolder);
            break;
        case Kind::transcriptWAL:
        case Kind::model:
            break;
    }
    refreshLocalDataSizes();
    refresh();
}

void PrivacySection::confirmEraseAllLocalData() {
    const bool erase = d_.confirm({QStringLiteral("Erase all Voxmire data on this computer?"),
                                   PrivacyPresenter::eraseAllWarning(d_.settings.cloudService()),
                                   QStringLiteral("Erase")});
    if (!erase)
        return;
    LocalDataInventory::eraseAll(d_.auditLog, d_.audioRecovery, d_.recovery, d_.wal, d_.dataFolder,
                                 QDateTime::currentDateTimeUtc());
    refreshLocalDataSizes();
    refresh();
}

void PrivacySection::chooseAuditLogRetention(int index) {
    const auto chosen = allCases<SettingsTypes::AuditLogRetention>()[std::size_t(index)];
    const auto current = d_.settings.auditLogRetention();
    if (PrivacyPresenter::retentionChoiceNeedsConfirmation(current, chosen) &&
        !d_.confirm({QStringLiteral("Turn off the audit log?"),
                     PrivacyPresenter::auditLogOffWarning(d_.settings.cloudService()),
                     QStringLiteral("Turn Off")})) {
        refresh();
        return;
    }
    d_.settings.setAuditLogRetention(chosen);
    refreshLocalDataSizes();
    refresh();
}

void PrivacySection::setDiagnosticsEnabled(bool enabled) {
    const TelemetrySwitch& telemetry = d_.telemetry;
    telemetry.setOptedOut(!enabled);
    d_.settings.setAnalyticsOptedOut(!enabled);
    if (!enabled)
        telemetry.applyOptOut();
    else if (!telemetry.clientRunning())
        telemetry.start();
}
