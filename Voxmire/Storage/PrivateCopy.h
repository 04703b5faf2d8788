#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Copies audio into a store's folder without ever exposing a partial file: the copy is
// written under a temporary name (".partial-…", which the stores' scans ignore), made
// private (0600) and then renamed into place; a failed step removes the partial copy.
namespace PrivateCopy {

// Blocking. Creates `folder` (0700) when needed. Empty on success, otherwise what failed.
QString copy(const QString& source, const QString& folder, const QString& name);

// The same on a worker thread, so a large file never blocks the main thread.
QCoro::Task<QString> copyOnWorker(QString source, QString folder, QString name);

bool isPartialName(const QString& name);

}  // namespace PrivateCopy
