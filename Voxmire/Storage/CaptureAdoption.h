#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "Support/Async.h"

// A capture file a crash left behind, as the adoption hands it to the saved audio.
struct OrphanedCapture {
    QString path;
    QDateTime modified;
    std::optional<QString> mode;  // the mode word of its file name
    QString captureId;
    QDateTime now;  // the adoption's own "now", by which the saved audio's retention applies
};

// The adoption of the capture files a crash left in the capture folder as saved takes
// "recovered after a restart". Files too young to be left over, or whose date cannot be
// read, wait for a later sweep; a folder that cannot be listed is scanned again then.
// Main thread only.
class CaptureAdoption {
public:
    struct Dependencies {
        QString dataFolder;  // where a recovered take's audio is kept
        qint64 maxAgeSeconds = 0;
        // True when the saved audio already holds the capture of that id.
        std::function<bool(const QString& captureId)> holds;
        // Copies the capture into the saved audio; true when it is kept there.
        std::function<QCoro::Task<bool>(OrphanedCapture capture)> keep;
    };

    explicit CaptureAdoption(Dependencies dependencies);

    // Adopts the capture files left in `folder` (at least `minimumAgeSeconds` old); the
    // number adopted.
    QCoro::Task<int> adoptOrphanedCaptures(QString folder, QDateTime now, qint64 minimumAgeSeconds);

    // The capture of a take whose transcript was recovered after a crash is settled as a
    // delivered take's would be: its audio is kept in the take audio when `keepAudio`, then
    // its files go. It waits for any adoption under way and comes before any adoption asked
    // for later, so the capture is never also adopted as saved audio.
    QCoro::Task<> settleRecoveredCapture(QString file, QDateTime takeTime, bool keepAudio);

    // The sweep's turn: the deferred files that are now old enough, then a capture folder
    // that could not be listed before.
    QCoro::Task<> retry(QDateTime now);

private:
    QCoro::Task<int> adoptCaptures(QSet<QString> baseNames, QString folder, QDateTime now);
    QCoro::Task<> retryDeferredOrphans(QDateTime now);
    QCoro::Task<> retryPendingCaptureScan(QDateTime now);
    bool isReadyForAdoption(const QString& file, const QDateTime& now) const;

    Dependencies d_;
    QSet<QString> deferredOrphans_;
    std::optional<std::pair<QString, QDateTime>> captureScanPending_;
    // One adoption at a time, so that one capture is never adopted twice.
    SerialQueue queue_;
};
