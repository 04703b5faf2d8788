#pragma once

#include <QDialog>
#include <QMap>
#include <QString>
#include <optional>

#include "Storage/AuditLog.h"

class Clock;
class Pasteboard;
class QLabel;
class QPushButton;
class QVBoxLayout;

// One audit entry in full, over the audit log window: the call, its endpoint, status,
// duration, audio and outcome, the transcript and the cleaned text with a Copy button each,
// and, for a call that went to a server, "Copy as cURL". It shows the entry as it was when
// opened and writes nothing but the clipboard. "Done" accepts it; the window learns of any
// dismissal through `finished`.
class AuditEntryDetailSheet : public QDialog {
    Q_OBJECT
public:
    AuditEntryDetailSheet(AuditLog::Entry entry, Pasteboard& pasteboard, Clock& clock,
                          QWidget* parent);

    const AuditLog::Entry& entry() const { return entry_; }
    // "raw", "cleaned" or "curl" for 1.5 s after that item was copied.
    std::optional<QString> lastCopiedToken() const { return lastCopiedToken_; }

    // Puts the text on the clipboard without its control characters and shows "Copied." by
    // the item `token` names.
    void copyToPasteboard(const QString& text, const QString& token);
    void copyCurlTemplate();

private:
    QWidget* header();
    QWidget* details();
    QWidget* footer();
    void addDetailRow(QVBoxLayout* layout, const QString& label, const QString& value,
                      bool selectable, bool monospaced);
    void addTextSection(QVBoxLayout* layout, const QString& label, const QString& text,
                        const QString& token);
    QLabel* copiedLabel(const QString& token);
    void setLastCopiedToken(std::optional<QString> token);

    AuditLog::Entry entry_;
    Pasteboard& pasteboard_;
    Clock& clock_;
    std::optional<QString> lastCopiedToken_;
    QMap<QString, QLabel*> copiedLabels_;
};
