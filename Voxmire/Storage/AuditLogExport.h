#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "Storage/AuditLog.h"

// Saving the audit log window's rows as a JSON file of their own.
namespace AuditLogExport {

// The export file: when it was made, how many entries it holds and the entries, each
// written exactly as the store writes it.
struct Document {
    QDateTime exportedAt;
    qint64 entryCount = 0;
    QList<AuditLog::Entry> entries;

    // Pretty-printed JSON with its keys sorted at every level.
    QByteArray encoded() const;
};

// The entries of one call type, in the store's order; all of them without a filter.
QList<AuditLog::Entry> filtered(const QList<AuditLog::Entry>& entries,
                                std::optional<AuditLog::CallType> filter);

// The proposed file name, "voxmire-audit-<local date>.json".
QString fileName(const QDateTime& now);

// Writes the file atomically and private (0600 whatever the umask: it holds transcripts),
// replacing any file there. Empty on success, else why it failed.
QString write(const QString& path, const QByteArray& data);

}  // namespace AuditLogExport
