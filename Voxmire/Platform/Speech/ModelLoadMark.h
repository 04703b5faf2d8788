#pragma once

#include <QByteArray>
#include <QString>
#include <utility>

#include "Support/Result.h"

// The mark a model file carries while whisper.cpp loads it. The library ends the process on
// some files it can't load (an allocation it can't make, a failed assertion), and every
// launch would load the same file again: a mark that outlives its load tells the next one.
// The mark is a private file beside the model, put in place whole and locked by the loading
// process for as long as the load runs. The kernel drops the lock with the process, so a mark
// nobody holds was left by a load that ended its process. Loads of one file in several
// processes take turns.
class ModelLoadMark {
public:
    struct Refusal {
        QString reason;  // a short phrase
        // A mark of an earlier load was found: that load ended its process.
        bool earlierLoadEnded = false;
    };

    // Marks the file until the mark is destroyed, after any load of it that runs in another
    // process. Blocks while that load runs.
    static Result<ModelLoadMark, Refusal> place(const QString& modelFile);
    // Where the mark of the file lies; a mark left there stays until the file is replaced.
    static QString pathOf(const QString& modelFile) {
        return modelFile + QStringLiteral(".loading");
    }

    ModelLoadMark(ModelLoadMark&& other) noexcept;
    ModelLoadMark& operator=(ModelLoadMark&&) = delete;
    // Clears the mark.
    ~ModelLoadMark();

private:
    ModelLoadMark(QByteArray path, int descriptor) : path_(std::move(path)), fd_(descriptor) {}

    QByteArray path_;
    int fd_;
};
