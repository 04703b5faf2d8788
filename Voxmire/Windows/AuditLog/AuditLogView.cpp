#include "Windows/AuditLog/AuditLogView.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>

#include "Storage/AuditLogExport.h"
#include "Support/Clock.h"
#include "Windows/AuditLog/AuditEntryDetailSheet.h"
#include "Windows/AuditLog/AuditLogStyle.h"
#include "Windows/AuditLog/AuditLogTableModel.h"

using namespace AuditLogStyle;

namespace {

// The endpoint column keeps both ends of a long path in view.
class MiddleElidingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
    }
};

QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& color) {
    QLabel* label = plainLabel(text, font);
    label->setWordWrap(true);
    setTextColor(label, color);
    return label;
}

// A window-modal alert over the window, showing its texts as written.
QMessageBox* alert(QWidget* window, QMessageBox::Icon icon, const QString& text,
                   const QString& informativeText) {
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(icon);
    box->setWindowTitle(QStringLiteral("Voxmire"));
    box->setText(text);
    box->setInformativeText(informativeText);
    // The message box applies its text format to the main text only; the informative text
    // (an error that names the chosen path) would otherwise be read as markup.
    box->setTextFormat(Qt::PlainText);
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    return box;
}

}  // namespace

AuditLogView::AuditLogView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), d_(std::move(dependencies)), model_(new AuditLogTableModel(d_.log, this)) {
    setMinimumSize(520, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header());
    layout->addWidget(divider(this));
    controls_.body = new QStackedWidget(this);
    controls_.emptyState = emptyState();
    controls_.table = table();
    controls_.body->addWidget(controls_.emptyState);
    controls_.body->addWidget(controls_.table);
    layout->addWidget(controls_.body, 1);
    connect(model_, &AuditLogTableModel::rowsChanged, this, &AuditLogView::refresh);
    refresh();
}

std::optional<AuditLog::CallType> AuditLogView::filter() const {
    return model_->filter();
}

std::optional<AuditLog::Entry> AuditLogView::selectedEntry() const {
    if (!selectedEntryID_)
        return std::nullopt;
    for (const AuditLog::Entry& entry : d_.log.entries()) {
        if (entry.id == *selectedEntryID_)
            return entry;
    }
    return std::nullopt;
}

AuditEntryDetailSheet* AuditLogView::sheet() const {
    return sheet_;
}

QMessageBox* AuditLogView::clearConfirmation() const {
    return confirmingClear_;
}

void AuditLogView::exportAuditLog() {
    auto* dialog = new QFileDialog(window(), QStringLiteral("Export audit log"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("JSON (*.json)"));
    dialog->setDefaultSuffix(QStringLiteral("json"));
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QDir(downloads).exists())
        dialog->setDirectory(downloads);
    dialog->selectFile(AuditLogExport::fileName(d_.clock.now()));
    connect(dialog, &QFileDialog::fileSelected, this, &AuditLogView::exportTo);
    dialog->open();
}

void AuditLogView::exportTo(const QString& path) {
    if (path.isEmpty())
        return;
    AuditLogExport::Document document;
    document.exportedAt = d_.clock.now();
    document.entries = model_->shownEntries();
    document.entryCount = document.entries.size();
    const QString error = AuditLogExport::write(path, document.encoded());
    if (error.isEmpty())
        return;
    QMessageBox* box = alert(window(), QMessageBox::Warning,
                             QStringLiteral("Couldn't save the audit log."), error);
    box->setAccessibleName(QStringLiteral("Couldn't save the audit log."));
    box->open();
}

void AuditLogView::confirmClear() {
    if (confirmingClear_)
        return;
    confirmingClear_ =
        alert(window(), QMessageBox::Warning, QStringLiteral("Clear all audit-log entries?"),
              clearWarning(d_.cloudService));
    QPushButton* clear =
        confirmingClear_->addButton(QStringLiteral("Clear"), QMessageBox::DestructiveRole);
    QPushButton* cancel = confirmingClear_->addButton(QMessageBox::Cancel);
    confirmingClear_->setDefaultButton(cancel);
    confirmingClear_->setEscapeButton(cancel);
    QMessageBox* box = confirmingClear_;
    connect(box, &QMessageBox::finished, this, [this, box, clear] {
        if (box->clickedButton() == clear)
            d_.log.clearAll();
    });
    box->open();
}

QString AuditLogView::clearWarning(bool cloudService) {
    if (!cloudService)
        return QStringLiteral(
            "This removes the local record of past dictations. Nothing else is affected.");
    return QStringLiteral(
        "This removes the local record of past cloud calls. It does not affect anything on the "
        "server.");
}

void AuditLogView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    fitColumns();
}

QWidget* AuditLogView::header() {
    auto* widget = new QWidget(this);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(QStringLiteral("Audit Log & Dictation History"), title()));
    layout->addWidget(wrappingLabel(
        QStringLiteral("Dictations and many of the app's network calls from this computer, kept "
                       "for the period set in Settings, up to %1 entries. Click a row to see the "
                       "full transcript and copy it again. Stored on this computer only.")
            .arg(AuditLog::kLimit),
        callout(), secondary()));
    controls_.localNote = wrappingLabel(
        QStringLiteral("On this computer mode is selected. Dictation entries appear here with "
                       "“(local)” as the endpoint — no network call is made for transcription. "
                       "The transcript text is stored on this computer only."),
        footnote(), secondary());
    layout->addSpacing(2);
    layout->addWidget(controls_.localNote);
    layout->addWidget(toolbar());
    return widget;
}

QWidget* AuditLogView::toolbar() {
    auto* widget = new QWidget(this);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    controls_.filter = new QComboBox(widget);
    controls_.filter->setAccessibleName(QStringLiteral("Call type"));
    controls_.filter->setMaximumWidth(220);
    controls_.filter->addItem(QStringLiteral("All"), -1);
    for (AuditLog::CallType type : AuditLog::allCallTypes())
        controls_.filter->addItem(AuditLog::displayName(type), int(type));
    connect(controls_.filter, &QComboBox::currentIndexChanged, this, [this] {
        const int type = controls_.filter->currentData().toInt();
        model_->setFilter(type < 0 ? std::nullopt
                                   : std::optional<AuditLog::CallType>(AuditLog::CallType(type)));
    });
    layout->addWidget(controls_.filter);
    layout->addStretch(1);

    controls_.count = plainLabel(QString(), caption(), widget);
    setTextColor(controls_.count, secondary());
    layout->addWidget(controls_.count);

    controls_.exportButton = new QPushButton(QStringLiteral("Export…"), widget);
    controls_.exportButton->setToolTip(QStringLiteral("Save the current filtered list as JSON."));
    connect(controls_.exportButton, &QPushButton::clicked, this, &AuditLogView::exportAuditLog);
    layout->addWidget(controls_.exportButton);

    controls_.clear = new QPushButton(QStringLiteral("Clear"), widget);
    connect(controls_.clear, &QPushButton::clicked, this, &AuditLogView::confirmClear);
    layout->addWidget(controls_.clear);
    return widget;
}

QWidget* AuditLogView::emptyState() {
    auto* widget = new QWidget(this);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    QLabel* title = plainLabel(QStringLiteral("No dictations yet."), headline());
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    emptyHint_ = wrappingLabel(QString(), callout(), secondary());
    emptyHint_->setAlignment(Qt::AlignHCenter);
    emptyHint_->setMaximumWidth(460);
    // Centred by stretches rather than by alignment, so the wrapped text gets its height.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(emptyHint_, 100);
    centred->addStretch(1);
    layout->addLayout(centred);
    layout->addSpacing(4);
    QLabel* where = wrappingLabel(
        QStringLiteral(
            "Stays on this computer. Controlled in Settings → Privacy → Audit log retention."),
        footnote(), tertiary());
    where->setAlignment(Qt::AlignHCenter);
    layout->addWidget(where);
    layout->addStretch(1);
    return widget;
}

QTableView* AuditLogView::table() {
    auto* view = new QTableView(this);
    view->setAccessibleName(QStringLiteral("Audit log entries"));
    view->setModel(model_);
    view->setSortingEnabled(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(false);
    view->setAlternatingRowColors(true);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setItemDelegateForColumn(AuditLogTableModel::endpoint, new MiddleElidingDelegate(view));
    view->verticalHeader()->hide();
    // Rows of one height let the view lay out thousands of them without measuring each.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    QHeaderView* columns = view->horizontalHeader();
    columns->setHighlightSections(false);
    columns->setStretchLastSection(true);
    connect(columns, &QHeaderView::sectionResized, view, [columns](int column, int, int size) {
        const int minimum = AuditLogTableModel::minimumWidth(AuditLogTableModel::Column(column));
        if (size < minimum)
            columns->resizeSection(column, minimum);
    });
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AuditLogView::selectionChanged);
    return view;
}

void AuditLogView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitColumns();
}

// Each column at its ideal width where the window has room; in a narrower window the
// columns give up their room above their minimums alike, and beyond that the table scrolls.
void AuditLogView::fitColumns() {
    using Column = AuditLogTableModel::Column;
    const int available = controls_.table->viewport()->width();
    int ideal = 0;
    int slack = 0;
    for (int column = 0; column < Column::columns; ++column) {
        ideal += AuditLogTableModel::idealWidth(Column(column));
        slack += AuditLogTableModel::idealWidth(Column(column)) -
                 AuditLogTableModel::minimumWidth(Column(column));
    }
    const double keep =
        slack == 0 ? 1.0 : std::clamp(1.0 - double(ideal - available) / slack, 0.0, 1.0);
    for (int column = 0; column < Column::columns; ++column) {
        const int minimum = AuditLogTableModel::minimumWidth(Column(column));
        const int extra = AuditLogTableModel::idealWidth(Column(column)) - minimum;
        controls_.table->horizontalHeader()->resizeSection(column, minimum + int(extra * keep));
    }
}

void AuditLogView::refresh() {
    const qsizetype all = d_.log.entries().size();
    const qsizetype shown = model_->shownEntries().size();
    controls_.count->setText(QStringLiteral("%1 of %2 entries").arg(shown).arg(all));
    controls_.exportButton->setEnabled(shown > 0);
    controls_.clear->setEnabled(all > 0);
    controls_.localNote->setVisible(d_.transcriptionMode() ==
                                    SettingsStore::TranscriptionMode::local);
    emptyHint_->setText(
        QStringLiteral("Hold the %1 key to dictate. Voxmire keeps your recent dictations here so "
                       "you can copy them again — even if a dictation went somewhere unexpected "
                       "or got refined into something you didn't intend.")
            .arg(d_.hotkeyName()));
    controls_.body->setCurrentWidget(all == 0 ? controls_.emptyState : controls_.table);
    if (sheet_ && !selectedEntry())
        sheet_->reject();
}

void AuditLogView::selectionChanged() {
    const QModelIndexList rows = controls_.table->selectionModel()->selectedRows();
    if (rows.isEmpty() || sheet_)
        return;
    selectedEntryID_ = model_->shownEntries().at(rows.first().row()).id;
    presentSheet();
}

void AuditLogView::presentSheet() {
    const std::optional<AuditLog::Entry> entry = selectedEntry();
    if (!entry) {
        dismissSheet();
        return;
    }
    sheet_ = new AuditEntryDetailSheet(*entry, d_.pasteboard, d_.clock, window());
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet_, &QDialog::finished, this, &AuditLogView::dismissSheet);
    sheet_->open();
}

void AuditLogView::dismissSheet() {
    selectedEntryID_.reset();
    controls_.table->clearSelection();
}
