#pragma once

#include <sys/types.h>
#include <QDeadlineTimer>
#include <QString>
#include <optional>

// The whole of a sway configuration as sway read it: the text of the main file with each
// `include` line replaced by the files it names (globs, `~`, environment variables, paths
// relative to the including file's folder), recursively, each file once, as sway includes
// them. Sway versions that do not report the included files themselves leave it to us.
namespace SwayConfigFiles {

// How deep includes may nest, and how many files one configuration may take in.
constexpr int largestDepth = 16;
constexpr int largestCount = 256;
constexpr qint64 largestFile = 1024 * 1024;
// How many folder entries one `include` may look at while its glob is matched.
constexpr int largestListed = 4096;

// The configuration as far as it could be followed: an include that cannot be followed is
// left out and the rest read on.
struct Expanded {
    QString text;
    // What the first part left out could not be followed for, or that `deadline` passed
    // first; empty where the text is whole.
    QString unfollowed;
};

// `text`: the main file as sway reported it; `path`: where it lies, when known (the folder
// of relative includes).
Expanded expand(const QString& text, const std::optional<QString>& path,
                QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// The main file of the sway process `compositor`: its `--config` argument, else the first of
// sway's default places that holds `text` now.
std::optional<QString> locate(pid_t compositor, const QString& text);

}  // namespace SwayConfigFiles
