#include "harness/desktop/WriterDocument.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include "harness/TestSupport.h"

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
    return DesktopProgram::copyAll(keyboard);
}
