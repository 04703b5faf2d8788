#include "harness/desktop/WebBrowser.h"

#include <csignal>

#include <QDir>
#include <QFile>

namespace {

// A first start shows no welcome, import or default-browser pages over the page, and reaches
// for no server (the machine may have no network).
const QByteArray firefoxPreferences = QByteArrayLiteral(R"(
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("startup.homepage_welcome_url", "");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.disabledForTesting", true);
user_pref("app.normandy.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("browser.safebrowsing.update.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("signon.rememberSignons", false);
user_pref("browser.sessionstore.resume_from_crash", false);
)");

QProcessEnvironment environmentFor(bool wayland) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GDK_BACKEND"),
                       wayland ? QStringLiteral("wayland") : QStringLiteral("x11"));
    environment.insert(QStringLiteral("MOZ_ENABLE_WAYLAND"),
                       wayland ? QStringLiteral("1") : QStringLiteral("0"));
    // GTK asks the bus whether accessibility is on; Firefox also reads this.
    environment.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
    return environment;
}

}  // namespace

WebBrowser::WebBrowser(Engine engine, const QUrl& page, bool wayland) {
    const QProcessEnvironment environment = environmentFor(wayland);
    const QString address = page.toString();
    switch (engine) {
        case Engine::firefox: {
            QFile preferences(profile_.filePath(QStringLiteral("user.js")));
            if (preferences.open(QIODevice::WriteOnly))
                preferences.write(firefoxPreferences);
            preferences.close();
            program_ = std::make_unique<DesktopProgram>(
                QStringLiteral("firefox-esr"),
                QStringList{QStringLiteral("--no-remote"), QStringLiteral("--profile"),
                            profile_.path(), address},
                environment);
            return;
        }
        case Engine::chromium:
            // Its sandbox needs user namespaces a test machine's root may not have; the page
            // is the test's own.
            program_ = std::make_unique<DesktopProgram>(
                QStringLiteral("chromium"),
                QStringList{QStringLiteral("--user-data-dir=") + profile_.path(),
                            QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                            QStringLiteral("--disable-background-networking"),
                            QStringLiteral("--disable-component-update"),
                            QStringLiteral("--disable-sync"), QStringLiteral("--disable-gpu"),
                            QStringLiteral("--ozone-platform=") +
                                (wayland ? QStringLiteral("wayland") : QStringLiteral("x11")),
                            QStringLiteral("--force-renderer-accessibility"), address},
                environment);
            return;
        case Engine::webKitGtk:
            program_ = std::make_unique<DesktopProgram>(QStringLiteral(WEB_PAGE_WINDOW),
                                                        QStringList{address}, environment);
            return;
    }
}

QString WebBrowser::appId(Engine engine) {
    switch (engine) {
        case Engine::firefox:
            return QStringLiteral("firefox-esr");
        case Engine::chromium:
            return QStringLiteral("chromium");
        case Engine::webKitGtk:
            break;
    }
    return QStringLiteral("voxmire-web-page");
}

const char* WebBrowser::nameOf(Engine engine) {
    switch (engine) {
        case Engine::firefox:
            return "FirefoxEsr";
        case Engine::chromium:
            return "Chromium";
        case Engine::webKitGtk:
            break;
    }
    return "WebKitGtk";
}

bool WebBrowser::stopWebProcess() {
    bool stopped = false;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isProcess = false;
        const qint64 pid = entry.toLongLong(&isProcess);
        if (!isProcess || !program_->owns(pid))
            continue;
        QFile command(QStringLiteral("/proc/%1/comm").arg(pid));
        if (command.open(QIODevice::ReadOnly) && command.readAll().startsWith("WebKitWebProces"))
            stopped = ::kill(pid_t(pid), SIGSTOP) == 0 || stopped;
    }
    return stopped;
}
