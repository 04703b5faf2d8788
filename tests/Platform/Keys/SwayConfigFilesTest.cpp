#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Platform/Keys/SwayConfigFiles.h"
#include "Platform/Keys/SwayUserBindings.h"
#include "harness/TestSupport.h"

namespace {

class SwayConfigFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        root = QDir(TestSupport::testRoot()).filePath(QStringLiteral("sway-%1").arg(++counter));
        QDir().mkpath(root);
    }

    void file(const QString& name, const QByteArray& text) {
        const QString path = QDir(root).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }
    SwayConfigFiles::Expanded expand(const QString& text) {
        return SwayConfigFiles::expand(text, QDir(root).filePath(QStringLiteral("config")));
    }

    QString root;
};

// Each way sway names an included file, nested, each file once however often it is named.
TEST_F(SwayConfigFilesTest, FollowsIncludesAsSwayDoes) {
    file("config.d/10-keys", "bindsym Alt_R nop relative-glob\ninclude ../nested/*.conf\n");
    file("nested/a.conf", "bindsym Mod1+Control_L nop nested\ninclude ../config.d/*\n");
    file("nested/b.txt", "bindsym Control_R nop not-matched\n");
    file("config.d/.hidden", "bindsym Control_R nop hidden\n");
    file("home/.sway/keys", "bindsym Mod4+a nop tilde\n");
    file("env dir/keys", "bindsym Mod4+b nop variable\n");
    file("absolute/keys", "  bindsym Mod4+c nop absolute\n");
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(QDir(root).filePath(QStringLiteral("home"))));
    qputenv("SWAY_TEST_INCLUDES",
            QFile::encodeName(QDir(root).filePath(QStringLiteral("env dir"))));

    const SwayConfigFiles::Expanded config =
        expand(QStringLiteral("set $mod Mod4\n"
                              "include config.d/*\n"
                              "include ~/.sway/keys\n"
                              "include \"${SWAY_TEST_INCLUDES}/keys\"\n"
                              "  include %1/absolute/*\n"
                              "include /nonexistent/*\n"
                              "include config.d/10-keys\n")
                   .arg(root));
    ASSERT_EQ(config.unfollowed, QString());
    const SwayUserBindings bindings(config.text);
    for (const char* combination : {"Alt_R", "Mod1+Control_L", "Mod4+a", "Mod4+b", "Mod4+c"})
        EXPECT_TRUE(bindings.binds(QString::fromLatin1(combination))) << combination;
    EXPECT_FALSE(bindings.binds(QStringLiteral("Control_R")));
    EXPECT_EQ(config.text.count(QStringLiteral("relative-glob")), 1);
    qunsetenv("SWAY_TEST_INCLUDES");
    qputenv("HOME", home);
}

// What cannot be followed is said, never taken for a configuration without those bindings;
// the rest is read on.
TEST_F(SwayConfigFilesTest, WhatCannotBeFollowedIsSaidAndTheRestRead) {
    for (int depth = 0; depth <= SwayConfigFiles::largestDepth; ++depth)
        file(QStringLiteral("deep/%1").arg(depth),
             QStringLiteral("include %1\n").arg(depth + 1).toUtf8());
    file("large", QByteArray(SwayConfigFiles::largestFile + 1, '#'));
    file("keys", "bindsym Alt_R nop included\n");

    const std::optional<QString> unknown;
    EXPECT_NE(SwayConfigFiles::expand(QStringLiteral("include keys"), unknown).unfollowed,
              QString());
    EXPECT_EQ(SwayConfigFiles::expand(QStringLiteral("bindsym Alt_R nop x"), unknown).unfollowed,
              QString());
    EXPECT_NE(expand(QStringLiteral("include deep/0")).unfollowed, QString());
    EXPECT_EQ(expand(QStringLiteral("include deep/1")).unfollowed, QString());
    const SwayConfigFiles::Expanded large = expand(
        QStringLiteral("include large\nbindsym Ctrl+Alt_L nop main\ninclude keys\ninclude large"));
    EXPECT_TRUE(large.unfollowed.contains(QStringLiteral("large")))
        << large.unfollowed.toStdString();
    const SwayUserBindings bindings(large.text);
    EXPECT_TRUE(bindings.binds(QStringLiteral("Ctrl+Alt_L")));
    EXPECT_TRUE(bindings.binds(QStringLiteral("Alt_R")));
}

}  // namespace
