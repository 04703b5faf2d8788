/*
 * Starts a child process on an already open model file and turns the way it ends into a success or
 * a refusal. The run spawns the child with the file as its descriptor 3, then polls until the
 * child ends or the limit passes. An end in time is judged from its wait status, which alone can
 * mark the file as damaged; failures to start, to wait or to finish in time leave that flag false.
 */
#include "Platform/Speech/ModelTrialLoad.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Refusal = ModelTrialLoad::Refusal;

constexpr auto kRecheck = 20ms;

// The signals a load that goes wrong on a file ends with (a failed assertion, a bad access,
// a sanitizer's report); any other came from outside.
bool endedByTheLoad(int signal) {
    constexpr std::array faults{SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};
    return std::find(faults.begin(), faults.end(), signal) != faults.end();
}

Result<void, Refusal> judge(int status) {
    // Exit status 0 succeeds and exit status 1 refuses the file as damaged; SIGSEGV also means
    // damaged, while SIGKILL gives a refusal with the flag left false.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    if (WIFEXITED(status))
        return fail(
            Refusal{QStringLiteral("its trial load in a separate process failed (exit status %1)")
                        .arg(WEXITSTATUS(status)),
                    true});
    // Without WUNTRACED, waitpid reports only ended children, so one that did not exit was ended
    // by a signal.
    const int signal = WTERMSIG(status);
    const QString name = QString::fromLocal8Bit(::strsignal(signal));
    if (endedByTheLoad(signal))
        return fail(Refusal{
            QStringLiteral("its trial load in a separate process crashed (%1)").arg(name), true});
    return fail(
        Refusal{QStringLiteral("its trial load in a separate process was ended from outside (%1)")
                    .arg(name)});
}

Failure<Refusal> cantStart(int error) {
    return fail(Refusal{QStringLiteral("its trial load can't be started: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(error)))});
}

// The child's end, judged; past the limit the child is killed.
Result<void, Refusal> awaitEnd(pid_t child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // Gives 0 while the child still runs; that and an interrupted call both go on to the
        // deadline check.
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            return judge(status);
        const int error = errno;
        if (ended < 0 && error != EINTR)
            return fail(Refusal{QStringLiteral("the end of its trial load can't be read: %1")
                                    .arg(QString::fromLocal8Bit(std::strerror(error)))});
        // Checked after waitpid, so a child that has already ended is judged by its end even when
        // the limit has passed. The blocking wait after the kill reaps the child, which would
        // otherwise stay a zombie.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return fail(
                Refusal{QStringLiteral("its trial load ran for more than %1 s and was stopped")
                            .arg(double(limit.count()) / 1000.0)});
        }
        std::this_thread::sleep_for(kRecheck);
    }
}

}  // namespace

Result<void, Refusal> ModelTrialLoad::run(const QString& program, int modelDescriptor,
                                          std::chrono::milliseconds limit) {
    // These arrays own the text that the argument pointers refer to, so they must outlive the
    // spawn.
    const QByteArray path = QFile::encodeName(program);
    QByteArray option(argument);
    QByteArray file("/dev/fd/3");
    std::array<char*, 4> arguments{const_cast<char*>(path.constData()), option.data(), file.data(),
                                   nullptr};
    // A copy above 3 first: dup2 onto the same number would leave it closed on exec.
    const int copy = ::fcntl(modelDescriptor, F_DUPFD_CLOEXEC, 10);
    if (copy < 0)
        return cantStart(errno);
    // The dup2 in the child leaves descriptor 3 open across exec, while the copy itself closes
    // there; the caller's descriptor is untouched.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, copy, 3);
    pid_t child = 0;
    const int error =
        ::posix_spawn(&child, path.constData(), &actions, nullptr, arguments.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(copy);
    // posix_spawn returns its error number instead of setting errno.
    if (error != 0)
        return cantStart(error);
    return awaitEnd(child, limit);
}
