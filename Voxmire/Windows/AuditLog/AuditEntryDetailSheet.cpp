#include "Windows/AuditLog/AuditEntryDetailSheet.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <chrono>

#include "Platform/TextInput/Pasteboard.h"
#include "Storage/AuditEntryFormat.h"
#include "Support/Async.h"
#include "Support/Clock.h"
#include "Support/Text.h"
#include "Windows/AuditLog/AuditLogStyle.h"

using namespace std::chrono_literals;
using namespace AuditLogStyle;

namespace {

constexpr auto kCopiedShownFor = 1500ms;

// Shows or hides the "Copied." note with a short fade.
void fade(QLabel* label, bool in) {
    for (QPropertyAnimation* running : label->findChildren<QPropertyAnimation*>())
        running->stop();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(label->graphicsEffect());
    auto* animation = new QPropertyAnimation(effect, "opacity", label);
    animation->setDuration(150);
    animation->setEndValue(in ? 1.0 : 0.0);
    if (in)
        label->show();
    else
        QObject::connect(animation, &QPropertyAnimation::finished, label, &QLabel::hide);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QHBoxLayout* row(QWidget* parent, int spacing) {
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

AuditEntryDetailSheet::AuditEntryDetailSheet(AuditLog::Entry entry, Pasteboard& pasteboard,
                                             Clock& clock, QWidget* parent)
    : QDialog(parent), entry_(std::move(entry)), pasteboard_(pasteboard), clock_(clock) {
    setWindowTitle(QStringLiteral("Call detail"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header());
    layout->addWidget(divider(this));
    layout->addWidget(details(), 1);
    layout->addWidget(divider(this));
    layout->addWidget(footer());
}

void AuditEntryDetailSheet::copyToPasteboard(const QString& text, const QString& token) {
    // What a server or a model answered may hold escape sequences that a terminal acts on
    // when the copy is pasted there; the sheet itself shows the entry as recorded.
    startTask([&pasteboard = pasteboard_, copy = Text::withoutControlCharacters(text)] {
        return pasteboard.writeText(copy);
    });
    setLastCopiedToken(token);
    clock_.schedule(kCopiedShownFor, this, [this, token] {
        if (lastCopiedToken_ == token)
            setLastCopiedToken(std::nullopt);
    });
}

void AuditEntryDetailSheet::copyCurlTemplate() {
    copyToPasteboard(
        AuditEntryFormat::curlTemplate(entry_, AuditEntryFormat::detailTimestamp(entry_.timestamp)),
        QStringLiteral("curl"));
}

QWidget* AuditEntryDetailSheet::header() {
    auto* widget = new QWidget(this);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(4);
    layout->addWidget(plainLabel(QStringLiteral("Call detail"), headline(), widget));
    QLabel* when = plainLabel(AuditEntryFormat::detailTimestamp(entry_.timestamp),
                              monospaced(callout()), widget);
    setTextColor(when, secondary());
    layout->addWidget(when);
    return widget;
}

QWidget* AuditEntryDetailSheet::details() {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    addDetailRow(layout, QStringLiteral("Call"), AuditLog::displayName(entry_.type), false, false);
    addDetailRow(layout, QStringLiteral("Endpoint"), AuditEntryFormat::endpointText(entry_), true,
                 true);
    addDetailRow(layout, QStringLiteral("Status"),
                 AuditEntryFormat::detailStatus(entry_.statusCode), false, true);
    addDetailRow(layout, QStringLiteral("Duration"),
                 QString::number(entry_.durationMs) + QStringLiteral(" ms"), false, true);
    if (entry_.audioSeconds)
        addDetailRow(layout, QStringLiteral("Audio"),
                     QString::number(*entry_.audioSeconds) + QStringLiteral(" s"), false, true);
    addDetailRow(layout, QStringLiteral("Outcome"), entry_.outcome, true, false);

    if (entry_.transcriptText && !entry_.transcriptText->isEmpty()) {
        const bool cleanup = entry_.type == AuditLog::CallType::cleanup;
        addTextSection(layout,
                       cleanup ? QStringLiteral("Raw transcript") : QStringLiteral("Transcript"),
                       *entry_.transcriptText, QStringLiteral("raw"));
    }
    if (entry_.cleanedText && !entry_.cleanedText->isEmpty())
        addTextSection(layout, QStringLiteral("Cleaned text"), *entry_.cleanedText,
                       QStringLiteral("cleaned"));
    layout->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget* AuditEntryDetailSheet::footer() {
    auto* widget = new QWidget(this);
    QHBoxLayout* layout = row(widget, 12);
    if (!AuditEntryFormat::isLocal(entry_)) {
        auto* curl = new QPushButton(QStringLiteral("Copy as cURL"), widget);
        curl->setToolTip(QStringLiteral(
            "Copies a reproducible curl template with your anon key placeholder — never your "
            "real key."));
        curl->setAutoDefault(false);
        connect(curl, &QPushButton::clicked, this, &AuditEntryDetailSheet::copyCurlTemplate);
        layout->addWidget(curl);
        layout->addWidget(copiedLabel(QStringLiteral("curl")));
    }
    layout->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), widget);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(done);
    return widget;
}

void AuditEntryDetailSheet::addDetailRow(QVBoxLayout* layout, const QString& label,
                                         const QString& value, bool selectable, bool fixedPitch) {
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    QLabel* name = plainLabel(label, callout());
    setTextColor(name, secondary());
    name->setFixedWidth(84);
    name->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    QLabel* text = plainLabel(value, fixedPitch ? monospaced(callout()) : callout());
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    text->setAccessibleDescription(label);
    if (selectable)
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    name->setBuddy(text);
    line->addWidget(name, 0, Qt::AlignTop);
    line->addWidget(text, 1);
    layout->addLayout(line);
}

void AuditEntryDetailSheet::addTextSection(QVBoxLayout* layout, const QString& label,
                                           const QString& text, const QString& token) {
    layout->addSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    QFont labelFont = callout();
    labelFont.setWeight(QFont::Medium);
    QLabel* name = plainLabel(label, labelFont);
    setTextColor(name, secondary());
    heading->addWidget(name);
    heading->addStretch(1);
    auto* copy = new QPushButton(QStringLiteral("Copy"));
    copy->setAccessibleName(QStringLiteral("Copy ") + label);
    copy->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, this,
            [this, text, token] { copyToPasteboard(text, token); });
    heading->addWidget(copy);
    heading->addWidget(copiedLabel(token));

    auto* box = new QPlainTextEdit;
    box->setReadOnly(true);
    box->setPlainText(text);
    box->setAccessibleName(label);
    box->setFont(callout());
    box->setMinimumHeight(60);
    box->setMaximumHeight(160);
    box->document()->setDocumentMargin(8);
    box->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: rgba(128, 128, 128, 20); border: 1px solid rgba(128, "
        "128, 128, 51); border-radius: 6px; }"));

    auto* section = new QVBoxLayout;
    section->setSpacing(6);
    section->addLayout(heading);
    section->addWidget(box);
    layout->addLayout(section);
}

QLabel* AuditEntryDetailSheet::copiedLabel(const QString& token) {
    QLabel* label = plainLabel(QStringLiteral("Copied."), caption(), this);
    setTextColor(label, secondary());
    label->setGraphicsEffect(new QGraphicsOpacityEffect(label));
    label->hide();
    copiedLabels_.insert(token, label);
    return label;
}

void AuditEntryDetailSheet::setLastCopiedToken(std::optional<QString> token) {
    if (token == lastCopiedToken_)
        return;
    if (lastCopiedToken_) {
        if (QLabel* shown = copiedLabels_.value(*lastCopiedToken_))
            fade(shown, false);
    }
    lastCopiedToken_ = std::move(token);
    if (lastCopiedToken_) {
        if (QLabel* label = copiedLabels_.value(*lastCopiedToken_))
            fade(label, true);
    }
}
