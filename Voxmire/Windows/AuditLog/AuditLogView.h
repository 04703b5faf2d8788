#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

#include "Settings/SettingsStore.h"
#include "Storage/AuditLog.h"

class AuditEntryDetailSheet;
class Clock;
class AuditLogTableModel;
class Pasteboard;
class QMessageBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

// The content of the audit log window: what the store holds, newest first, narrowed to one
// call type, with the count, "Export…" (the shown rows as a JSON file) and "Clear" (after a
// confirmation). Selecting a row opens the entry's detail sheet. It reads the store and
// writes to it only by clearing it. Main thread only.
class AuditLogView : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        AuditLog& log;
        Pasteboard& pasteboard;
        Clock& clock;
        // Read each time the view is refreshed; the view does not follow the setting.
        std::function<SettingsStore::TranscriptionMode()> transcriptionMode;
        // The name of the dictation key in effect ("Right Alt").
        std::function<QString()> hotkeyName;
        // False in a build without a backend: the log holds no cloud calls.
        bool cloudService = true;
    };

    struct Controls {
        QComboBox* filter = nullptr;
        QLabel* count = nullptr;
        QPushButton* exportButton = nullptr;
        QPushButton* clear = nullptr;
        QLabel* localNote = nullptr;
        QStackedWidget* body = nullptr;
        QWidget* emptyState = nullptr;
        QTableView* table = nullptr;
    };

    explicit AuditLogView(Dependencies dependencies, QWidget* parent = nullptr);

    const Controls& controls() const { return controls_; }
    std::optional<AuditLog::CallType> filter() const;
    std::optional<QUuid> selectedEntryID() const { return selectedEntryID_; }
    // The first entry of the whole log with the selected id.
    std::optional<AuditLog::Entry> selectedEntry() const;
    AuditEntryDetailSheet* sheet() const;
    QMessageBox* clearConfirmation() const;

    // "Export…": asks where to save, then writes the rows shown at that moment.
    void exportAuditLog();
    // Writes the rows shown now to `path`; a failure is shown in an alert.
    void exportTo(const QString& path);
    // "Clear": asks first, then empties the store.
    void confirmClear();
    // The informative text of that question.
    static QString clearWarning(bool cloudService);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* header();
    QWidget* toolbar();
    QWidget* emptyState();
    QTableView* table();
    void fitColumns();
    void refresh();
    void selectionChanged();
    void presentSheet();
    void dismissSheet();

    Dependencies d_;
    AuditLogTableModel* model_;
    Controls controls_;
    std::optional<QUuid> selectedEntryID_;
    QPointer<AuditEntryDetailSheet> sheet_;
    QPointer<QMessageBox> confirmingClear_;
    QLabel* emptyHint_ = nullptr;
};
