#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <utility>

#include "Support/Result.h"

// The mark a model file carries while whisper.cpp loads it. The library ends the process on
// some files it can't load (an allocation it can't make, a failed assertion), and every
// launch would load the same file again: a mark that outlives its load tells the next one.
// The mark is a private file beside the model, put in place whole and locked by the loading
// process for as long as the load runs. The kernel drops the lock with the process, so a mark
// nobody holds was left by a load that ended its process — which may also have been ended
// from outside (the OOM killer, a logout): a left mark calls for a check of the file, not for
// its removal. Loads of one file in several processes take turns.
class ModelLoadMark {
public:
    // How long a load waits for the load of the same file in another process.
    static constexpr std::chrono::milliseconds defaultWait{5000};

    // Marks the file until the mark is destroyed, after any load of it that runs in another
    // process, waiting at most `wait` for that load. A mark an earlier load left is taken
    // over, and `earlierLoadEnded` tells so. Fails with a short phrase when the mark can't be
    // placed: a mark that is no regular file is never taken for one, nor removed.
    static Result<ModelLoadMark, QString> place(const QString& modelFile,
                                                std::chrono::milliseconds wait = defaultWait);
    // Where the mark of the file lies; a mark left there stays until the file is replaced.
    static QString pathOf(const QString& modelFile) {
        return modelFile + QStringLiteral(".loading");
    }

    ModelLoadMark(ModelLoadMark&& other) noexcept;
    ModelLoadMark& operator=(ModelLoadMark&&) = delete;
    // Clears the mark.
    ~ModelLoadMark();

    bool earlierLoadEnded() const { return earlierLoadEnded_; }
    // Lets go of the mark without clearing it: the file's next load finds it left and checks
    // the file again before loading it.
    void leave();

private:
    ModelLoadMark(QByteArray path, int descriptor, bool earlierLoadEnded)
        : path_(std::move(path)), fd_(descriptor), earlierLoadEnded_(earlierLoadEnded) {}

    QByteArray path_;
    int fd_;
    bool earlierLoadEnded_;
};
