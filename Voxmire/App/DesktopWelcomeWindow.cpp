/*
 * Builds the one welcome window controller at the first call and returns the same one afterwards.
 * It is given functions that read the session, key and model state when asked, and others that
 * open the sign-in and model download windows. Account and model changes are both routed to its
 * sessionChanged slot, so the wizard can follow what happens outside it.
 */
#include "App/DesktopWelcomeWindow.h"

#include <QCoreApplication>

#include "Account/AuthClient.h"
#include "Devices/HotkeyService.h"
#include "Platform/Loader/KeySources.h"
#include "Platform/UserDefaults.h"
#include "Settings/SettingsStore.h"
#include "Transcription/ModelDownloader.h"
#include "Windows/ModelDownload/ModelDownloadWindowController.h"
#include "Windows/SignIn/SignInWindowController.h"
#include "Windows/Welcome/WelcomeWindowController.h"

WelcomeWindowController& desktopWelcomeWindow() {
    // The application object becomes the controller's parent and deletes it, so the first call
    // must come after QApplication is made. cloudService is the one setting copied here, and later
    // changes to it are not seen.
    static WelcomeWindowController* controller = [] {
        auto* created = new WelcomeWindowController(
            {
                .perms = PermissionManager::shared(),
                .clock = Clock::system(),
                .defaults = UserDefaults::standard(),
                .signedIn = [] { return AuthClient::shared().session().has_value(); },
                .keyInEffect =
                    [] {
                        return HotkeyService::keyInEffect(SettingsStore::shared().hotkey(),
                                                          HotkeyService::Dependencies::system());
                    },
                .showSignIn = [] { SignInWindowController::shared().show(); },
                .relaunch = &WelcomeWindowController::relaunchProcess,
                .quit = [] { QCoreApplication::quit(); },
                .cloudService = SettingsStore::shared().cloudService(),
                .modelInstalled =
                    [] { return ModelDownloader::shared().installedModelFolder().has_value(); },
                .showModelDownload = [] { ModelDownloadWindowController::shared().show(); },
                .rightAltShiftsLevelThree =
                    [] { return HotkeyService::Dependencies::system().rightAltShiftsLevelThree(); },
                .keyBoundBySway = &KeySources::keyBoundBySway,
            },
            qApp);
        QObject::connect(&AuthClient::shared(), &AuthClient::sessionChanged, created,
                         &WelcomeWindowController::sessionChanged);
        // A change in the model download is treated like a change of session: both can alter what
        // the wizard has left to ask for.
        QObject::connect(&ModelDownloader::shared(), &ModelDownloader::stateChanged, created,
                         &WelcomeWindowController::sessionChanged);
        return created;
    }();
    return *controller;
}
