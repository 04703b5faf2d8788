#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>
#include <mutex>
#include <optional>

// The temporary capture files of takes: where they live, how they are named, and the
// bookkeeping of captures that are settled (no longer needed). A capture is a base path
// without extension; its files are the base with ".wav" and with ".m4a".
//
// The capture lock guards the settled list and the deletions that go with it. The list is
// kept in the user defaults ("audioRecovery.settledCaptures"), which belong to the main
// thread: a capture thread that settles a capture deletes its files at once and the list
// is updated on the main thread right after.
class CaptureFiles {
public:
    // What a capture file name says: the mode word as written (none when the name has
    // none) and the capture's id text as written.
    struct ParsedName {
        std::optional<QString> mode;
        QString id;
    };

    // The private capture folder, $XDG_CACHE_HOME/<app folder>/captures. Touches no file.
    static QString captureFolder();

    // Creates the capture folder (0700) when needed and checks that it is a real folder
    // (not a symbolic link) owned by this user with no access for others, tightening its
    // permissions when they are looser. Returns the folder, or empty when it is not safe.
    static QString prepareCaptureFolder();

    // Naming is pure and safe on any thread.
    // "voxmire-dev_" for a development build, "voxmire_" otherwise; computed once.
    static const QString& captureFilePrefix();

    // The prefix, then "<mode>_" when a mode word ("cloud" or "local") is given, then the
    // id in canonical upper-case form. `mode` empty means no mode.
    static QString captureFileBaseName(const QString& mode, const QUuid& id);

    // Reads a capture file's name (any folder, any extension); none when its base name
    // does not begin with the current prefix or carries no valid UUID.
    static std::optional<ParsedName> parseCaptureFileName(const QString& path);

    // The capture's two possible files, ".wav" first.
    static QStringList captureFilesOf(const QString& base);

    // Held around every markCaptureSettled and around the settled-deletion retry; never
    // while calling isCaptureSettled or settleCapture (they take it themselves).
    static std::mutex& captureLock();

    // Deletes the capture's ".wav" and ".m4a" files; a file that cannot be deleted is
    // remembered as settled so the retention sweep retries it and the launch never adopts
    // it. Any thread; the caller holds captureLock().
    static void markCaptureSettled(const QString& base);

    // Takes captureLock() and settles the capture of the given file (with extension).
    // Any thread.
    static void settleCapture(const QString& file);

    // True when a capture of the same name (folders not compared) is listed as settled.
    // Main thread only; takes captureLock() itself.
    static bool isCaptureSettled(const QString& file);

    // Retries the deletion of every settled file that is still listed. Main thread only;
    // the caller holds captureLock().
    static void retrySettledDeletions();
};
