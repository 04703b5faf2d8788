#include <QApplication>
#include <csignal>

#include "App/AppDelegate.h"
#include "Platform/FreedMemory.h"
#include "Platform/Keys/SwayKeySource.h"
#include "Platform/Loader/KeySources.h"
#include "Platform/Loader/SessionProbe.h"
#include "Platform/QuitSignals.h"
#include "Platform/SingleInstance.h"
#include "Platform/Speech/WhisperRecognizer.h"
#include "Support/AppIdentity.h"

namespace {

// The URLs among the arguments (the desktop entry passes the sign-in callback); options
// start with "-".
QStringList urlArguments(const QStringList& arguments) {
    QStringList urls;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith(u'-'))
            urls << arguments[i];
    return urls;
}

}  // namespace

int main(int argc, char* argv[]) {
    // ggml's abort handler otherwise attaches gdb to the process where gdb is installed. Set
    // before any thread starts: the environment is not safe to change beside one.
    qputenv("GGML_NO_BACKTRACE", "1");
    // A peer that hangs up (a clipboard reader, a pipe to a helper) is an error to handle,
    // never a reason to end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A child that loads a model file whose earlier load ended the process, for its parent.
    if (const auto trial = WhisperRecognizer::trialLoadIfAsked(argc, argv))
        return *trial;
    // The watchdog of a killed instance, removing the sway bindings it left.
    if (argc > 1 && qstrcmp(argv[1], SwayKeySource::removalArgument) == 0) {
        QCoreApplication helper(argc, argv);
        return KeySources::removeBindingsOfGoneInstance(QCoreApplication::arguments().mid(2));
    }
    limitKeptFreeMemory();
    QApplication app(argc, argv);
    QApplication::setApplicationName(appFolderName());
    QApplication::setDesktopFileName(appId());
    // An accessory: the tray icon is the only way in, so closing a window never quits.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList urls = urlArguments(QApplication::arguments());
    SingleInstance instance(appId());
    // A relaunch waits for the instance that started it to be gone before it watches the key
    // or takes over the captures it left.
    const bool relaunched =
        QApplication::arguments().contains(QString::fromLatin1(SingleInstance::afterExitArgument));
    switch (QCoro::waitFor(
        instance.claim(urls, relaunched ? std::chrono::milliseconds(SingleInstance::releaseWait)
                                        : std::chrono::milliseconds(0)))) {
        case SingleInstance::Claim::forwarded:
            return 0;
        case SingleInstance::Claim::unanswered:
            return 1;
        case SingleInstance::Claim::primary:
        case SingleInstance::Claim::alone:
            break;
    }
    quitOnTerminationSignals();
    // Every desktop backend is chosen from this snapshot.
    QCoro::waitFor(SessionProbe::start());

    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::urlReceived, &delegate,
                     &AppDelegate::handleGetURLEvent);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationWillTerminate);
    delegate.applicationDidFinishLaunching();
    for (const QString& url : urls)
        delegate.handleGetURLEvent(url);
    const int exitCode = QApplication::exec();
    KeySources::finishUninstalling();
    return exitCode;
}
