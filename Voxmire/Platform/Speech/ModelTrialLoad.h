#pragma once

#include <QString>
#include <chrono>

#include "Support/Result.h"

// A load of a model file in a child process, for a file whose mark shows that an earlier load
// ended its process (ModelLoadMark). How the child ends tells whether the file is to blame:
// a crash or a refusal is the file's, a kill from outside (the OOM killer, a logout) or a
// child that can't start is not. The child is `program argument /dev/fd/3` and loads the very
// file this process opened, handed down as its descriptor 3; the application answers that
// command line itself (WhisperRecognizer::trialLoadIfAsked). Blocks; callers run it on a
// worker thread.
class ModelTrialLoad {
public:
    static constexpr const char* argument = "--trial-load-model";
    static constexpr std::chrono::milliseconds defaultLimit{60000};

    struct Refusal {
        QString reason;  // a short phrase
        // The load failed in the child: the file is unusable.
        bool damaged = false;
    };

    // Runs the trial of the open model file and waits for it, at most `limit`: past it the
    // child is killed.
    static Result<void, Refusal> run(const QString& program, int modelDescriptor,
                                     std::chrono::milliseconds limit = defaultLimit);
    // This process's own executable.
    static QString ownProgram() { return QStringLiteral("/proc/self/exe"); }
};
