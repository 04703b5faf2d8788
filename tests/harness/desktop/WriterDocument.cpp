#include "harness/desktop/WriterDocument.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

#include "harness/TestSupport.h"
#include "harness/desktop/XTestKeyboard.h"

using namespace std::chrono_literals;

namespace {

// No tip of the day over the document at the first start.
constexpr char kQuietProfile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";

QString seededProfile(const QTemporaryDir& folder) {
    QDir(folder.path()).mkpath(QStringLiteral("user"));
    QFile settings(folder.filePath(QStringLiteral("user/registrymodifications.xcu")));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(kQuietProfile);
    return QUrl::fromLocalFile(folder.path()).toString();
}

QStringList writerArguments(const QTemporaryDir& profile) {
    return {QStringLiteral("-env:UserInstallation=") + seededProfile(profile),
            QStringLiteral("--norestore"), QStringLiteral("--nologo"),
            QStringLiteral("--nofirststartwizard"), QStringLiteral("--writer")};
}

QProcessEnvironment withToolkit(const QString& toolkit) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), toolkit);
    return environment;
}

// Control held over each of the keys, as the user types a shortcut.
void typeShortcuts(XTestKeyboard& keyboard, std::initializer_list<unsigned> keys) {
    keyboard.press(XTestKeyboard::controlL);
    for (const unsigned key : keys) {
        keyboard.press(key);
        keyboard.release(key);
    }
    keyboard.release(XTestKeyboard::controlL);
}

}  // namespace

WriterDocument::WriterDocument(const QString& toolkit)
    : program_(QStringLiteral("soffice"), writerArguments(profile_), withToolkit(toolkit)) {}

bool WriterDocument::waitUntilFrontmost() {
    return TestSupport::spinUntil(
        [&] {
            const auto front = workspace_.frontmostApplication();
            return front && program_.owns(front->processIdentifier);
        },
        180s);
}

QString WriterDocument::text(XTestKeyboard& keyboard) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // What was there before, which a late word of an earlier owner's change may still show.
    const QString before = clipboard->text();
    int changes = 0;
    const auto counter = QObject::connect(clipboard, &QClipboard::dataChanged, [&] { ++changes; });
    typeShortcuts(keyboard, {XTestKeyboard::letterA, XTestKeyboard::letterC});
    QString copied;
    TestSupport::spinUntil([&] { return changes > 0 && (copied = clipboard->text()) != before; },
                           30s);
    QObject::disconnect(counter);
    return copied == before ? QString() : copied;
}
