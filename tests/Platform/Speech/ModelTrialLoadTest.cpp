#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include "Platform/Speech/ModelTrialLoad.h"
#include "harness/TestSupport.h"

using namespace std::chrono_literals;

namespace {

// A trial program made of a shell script, standing in for a child that ends its own way.
QString script(const QString& name, const QByteArray& body) {
    const QString path = QDir(TestSupport::testRoot()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + '\n');
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(ModelTrialLoad, TheChildsEndTellsWhetherTheFileIsToBlame) {
    const QString model = QDir(TestSupport::testRoot()).filePath(QStringLiteral("trial.bin"));
    QFile file(model);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("sound");
    file.flush();
    // The child loads the file this process opened, whatever the path names by then.
    ASSERT_TRUE(QFile::remove(model));

    struct Case {
        const char* name;
        QByteArray body;
        std::optional<bool> damaged;  // none: it loaded
        QString reason;
    };
    const QList<Case> cases{
        {"loads",
         R"sh([ "$1" = --trial-load-model ] && [ "$(cat "$2")" = sound ])sh",
         std::nullopt,
         {}},
        {"refuses", "exit 1", true,
         QStringLiteral("its trial load in a separate process failed (exit status 1)")},
        {"aborts", "kill -ABRT $$", true,
         QStringLiteral("its trial load in a separate process crashed (Aborted)")},
        {"faults", "kill -SEGV $$", true,
         QStringLiteral("its trial load in a separate process crashed (Segmentation fault)")},
        {"is killed", "kill -KILL $$", false,
         QStringLiteral("its trial load in a separate process was ended from outside (Killed)")},
        {"is ended", "kill -TERM $$", false,
         QStringLiteral("its trial load in a separate process was ended from outside "
                        "(Terminated)")},
        {"hangs", "exec sleep 30", false,
         QStringLiteral("its trial load ran for more than 2 s and was stopped")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tried =
            ModelTrialLoad::run(script(QString::fromLatin1(c.name), c.body), file.handle(), 2s);
        ASSERT_EQ(tried.ok(), !c.damaged.has_value())
            << (tried ? std::string() : tried.error().reason.toStdString());
        if (tried)
            continue;
        EXPECT_EQ(tried.error().damaged, *c.damaged);
        EXPECT_EQ(tried.error().reason, c.reason);
    }

    const auto missing = ModelTrialLoad::run(QStringLiteral("/nonexistent/voxmire"), file.handle());
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().damaged) << "a child that can't start says nothing of the file";
    EXPECT_EQ(missing.error().reason,
              QStringLiteral("its trial load can't be started: No such file or directory"));
}

}  // namespace
