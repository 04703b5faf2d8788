#pragma once

#include <QString>

class AuditLog;

// Records the end-to-end "dictation" entry of a take that was typed (200) or dropped as a
// phantom (204): its duration from the key release, the hold in whole seconds and the
// outcome line. Nothing while the audit log is off.
void recordDictation(AuditLog& auditLog, int statusCode, qint64 durationMs, double heldSeconds,
                     const QString& outcome);
