#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>

#include "Storage/AuditLog.h"

// How the audit log window and its detail sheet show an entry: pure functions of the entry,
// so that every text and colour can be checked without a window.
namespace AuditEntryFormat {

// The "Endpoint" column: a backend function's path without its "/functions/v1/" prefix.
QString shortenedPath(const QString& path);

// The status code as the table writes it: "—" for no response (-1), else the number.
QString statusCodeText(qint64 statusCode);
// Dot colour and words of the status cell, by the code's class.
QColor statusColor(qint64 statusCode);
QString statusLabel(qint64 statusCode);
// What assistive technologies read for the status cell: the words, then the code.
QString statusAccessibleText(qint64 statusCode);

// The "Dictation" column: the transcript on one line, trimmed, at most 60 characters and
// "…"; none when there is no transcript worth showing (the cell shows "—").
std::optional<QString> transcriptPreview(const std::optional<QString>& transcript);

// "(success)", "(client error)", "(server error)" or empty, by the code's class.
QString statusClassSuffix(qint64 statusCode);
// The sheet's "Status" row: "network error" or the code and its class.
QString detailStatus(qint64 statusCode);
// Work done on this computer records the host "(local)"; it never went to a server.
bool isLocal(const AuditLog::Entry& entry);
// The sheet's "Endpoint" row.
QString endpointText(const AuditLog::Entry& entry);

// Timestamps in the user's locale and time zone: the table's medium date and time, and
// the sheet's full date with a medium time.
QString listTimestamp(const QDateTime& timestamp);
QString detailTimestamp(const QDateTime& timestamp);

// The "Copy as cURL" text: the call's target with placeholders for the key, and two
// comment lines on when and how it ended. Pasted into a shell it is one curl command and
// two comments, whatever the recorded host, path and outcome hold; it never holds a key
// or token.
QString curlTemplate(const AuditLog::Entry& entry, const QString& formattedTimestamp);

}  // namespace AuditEntryFormat
