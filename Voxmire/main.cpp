#include <QApplication>

#include "App/AppDelegate.h"
#include "Platform/QuitSignals.h"
#include "Support/AppIdentity.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(appFolderName());
    QApplication::setDesktopFileName(appId());
    // An accessory: the tray icon is the only way in, so closing a window never quits.
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals();

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
