#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "Storage/PendingErasure.h"

// The audio of the last 50 delivered takes, kept in "take-audio" of the data folder while
// the user asks for it ("take-<UTC time>-<8 hex digits>.<ext>", oldest first by name).
// Files without the "take-" prefix are never touched. Main thread; the copy itself runs on
// a worker.

inline constexpr int kKeptTakeLimit = 50;

// Copies the take's audio into the folder and trims it to the newest 50 copies; a failure
// is logged and changes nothing else.
QCoro::Task<> archiveTakeAudio(QString source, QDateTime takeTime,
                               QString dataFolder = appDataDirectory());

// The kept copies, oldest first; empty when the folder is missing or unreadable.
QStringList listKeptTakes(const QString& dataFolder = appDataDirectory());

// Deletes every kept copy, ignoring failures; the folder stays.
void deleteKeptTakes(const QString& dataFolder = appDataDirectory());
