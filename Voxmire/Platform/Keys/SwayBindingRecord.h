#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Our key bindings in sway, written down while they are in place: one private file per
// instance, named by the instance's marker, in the user's runtime folder. An instance that
// was killed together with its watchdog leaves its file behind, and the next start removes
// what it names.
namespace SwayBindingRecord {

// Where the record of `marker` is kept.
QString pathOf(const QString& marker);
// Notes that this process bound `combinations` on the sway at `socketPath` under `marker`;
// false when it could not, as where this process's start time cannot be read.
bool write(const QString& marker, const QString& socketPath, const QStringList& combinations);
void remove(const QString& marker);
// The combinations the record of `marker` names on the sway at `socketPath`: while its
// instance runs, those an earlier removal of its bindings left in place.
QStringList combinationsOf(const QString& marker, const QString& socketPath);
// Whether the instance of a record may still run: its process is there, and no start time
// tells that it is a later process with the same number. A start time that cannot be read
// (in the record, or of the process) leaves it running: its bindings stay.
bool mayRun(std::optional<qint64> recordedStart, bool processExists,
            std::optional<qint64> processStart);
// The combinations bound on the sway at `socketPath` by instances that no longer run (their
// process is gone, or its number belongs to a later process). Their records are dropped, as
// are those of a sway that is gone.
QStringList leftByDeadInstances(const QString& socketPath);

}  // namespace SwayBindingRecord
