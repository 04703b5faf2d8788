#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include "Platform/Keys/SwayBindingRecord.h"
#include "Platform/Keys/SwayKeySource.h"
#include "Platform/Keys/SwayQuery.h"
#include "Platform/Keys/SwayUnbinding.h"
#include "harness/LogCapture.h"
#include "harness/TestSupport.h"

namespace {

using Key = KeySource::Key;
using namespace std::chrono_literals;

// Sway's IPC socket as far as the key source asks it: the configuration (a sway that reports
// the main file alone), the keyboards, and the answers to its commands. Served on this
// thread, so that a plan made here could not be answered at all.
class FakeSway {
public:
    explicit FakeSway(std::optional<QString> config) : config(std::move(config)) {
        path_ = QDir(TestSupport::testRoot()).filePath(QStringLiteral("sway-ipc-%1").arg(++count_));
        QObject::connect(&server_, &QLocalServer::newConnection, [this] {
            while (QLocalSocket* client = server_.nextPendingConnection())
                serve(client);
        });
        server_.listen(path_);
    }
    QString path() const { return path_; }
    // None: get_config goes unanswered.
    std::optional<QString> config;
    QStringList commands;

private:
    void serve(QLocalSocket* client) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(client, &QLocalSocket::readyRead, client, [this, client, buffer] {
            buffer->append(client->readAll());
            quint32 type = 0;
            QByteArray payload;
            while (SwayKeySource::takeMessage(*buffer, type, payload) ==
                   SwayKeySource::Read::message) {
                if (const auto answered = answer(type, payload))
                    client->write(SwayKeySource::message(type, *answered));
            }
        });
    }
    std::optional<QByteArray> answer(quint32 type, const QByteArray& payload) {
        switch (type) {
            case SwayQuery::getConfig:
                if (!config)
                    return std::nullopt;
                return QJsonDocument(QJsonObject{{"config", *config}}).toJson();
            case SwayQuery::getInputs:
                return "[]";
            case SwayQuery::runCommand:
                commands << QString::fromUtf8(payload);
                return R"([{"success":true}])";
        }
        return R"({"success":true})";
    }

    static inline int count_ = 0;
    QString path_;
    QLocalServer server_;
};

// A folder whose entries each lead back to it: every level of a glob matches them all again.
QString endlessTree() {
    const QString root = QDir(TestSupport::testRoot()).filePath(QStringLiteral("endless"));
    QDir().mkpath(root);
    for (int i = 0; i < 8; ++i)
        QFile::link(QStringLiteral("."), QDir(root).filePath(QString::number(i)));
    return root;
}

// The plan runs on a worker: the install answers at once and this thread keeps turning (the
// fake sway is served on it) until the broad include is refused.
TEST(SwayKeySourcePlan, aBroadIncludeIsRefusedWithoutHoldingTheMainThread) {
    FakeSway sway(QStringLiteral("include %1/*/*/*/*/*/*/*/*\n").arg(endlessTree()));
    SwayKeySource source(sway.path(), KeySource::Chord::rightAlt, 10min);
    QSignalSpy failed(&source, &KeySource::installFailed);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(0);

    ASSERT_TRUE(source.install()) << source.failureReason().toStdString();
    EXPECT_TRUE(source.isPlanning());
    EXPECT_EQ(ticks, 0);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !failed.isEmpty(); }));
    EXPECT_GT(ticks, 0);
    EXPECT_FALSE(source.canSee(Key::rightAlt));
    EXPECT_FALSE(source.isEnabled());
    EXPECT_TRUE(source.failureReason().contains(QStringLiteral("names too many files")))
        << source.failureReason().toStdString();
    EXPECT_FALSE(sway.commands.join(' ').contains(QStringLiteral("bindsym")));
}

// A plan not made within its limit fails the install, and the key is not taken for refused:
// it is tried again.
TEST(SwayKeySourcePlan, aPlanPastItsLimitFailsTheInstall) {
    FakeSway sway(QStringLiteral("bindsym Mod4+Return exec foot\n"));
    SwayKeySource source(sway.path(), KeySource::Chord::ctrlAlt, 10min, nullptr, 0ms);
    QSignalSpy failed(&source, &KeySource::installFailed);
    ASSERT_TRUE(source.install());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !failed.isEmpty(); }));
    EXPECT_TRUE(source.failureReason().contains(QStringLiteral("in time")))
        << source.failureReason().toStdString();
    EXPECT_TRUE(source.canSee(Key::leftControl));
    EXPECT_FALSE(source.isEnabled());
}

QString ourMarker() {
    return QStringLiteral("voxmire-key-%1").arg(QCoreApplication::applicationPid());
}

// Runs the event loop until no removal of our bindings is under way.
bool removalsEnded() {
    bool ended = false;
    QObject context;
    SwayUnbinding::whenAllDone(&context, [&] { ended = true; });
    return TestSupport::spinUntil([&] { return ended; });
}

const QString usersChords =
    QStringLiteral("bindsym Ctrl+Alt_L exec menu\nbindsym Mod1+Control_L nop user\n");

struct InstallCase {
    const char* name;
    std::optional<QString> config;
    KeySource::Chord chord;
    // Part of the reason the key is not bound; none where it is.
    const char* failure;
    // The key still counts as seen: the install is tried again rather than the key refused.
    bool seen;
};

// Nothing is bound over a combination the configuration may hold: bound where it was read and
// holds none of them, refused where it holds one, and left unbound while it is unknown.
TEST(SwayKeySourcePlan, aKeyIsBoundOnlyWhereTheConfigurationWasReadAndBindsNoneOfIt) {
    const InstallCase cases[] = {
        {"read, binding none", QStringLiteral("bindsym Mod4+Return exec foot\n"),
         KeySource::Chord::ctrlAlt, nullptr, true},
        {"read, binding the chord", usersChords, KeySource::Chord::ctrlAlt,
         "Ctrl+Alt is already bound in your sway configuration (Ctrl+Alt_L, Mod1+Control_L)",
         false},
        {"not sent, Ctrl+Alt", std::nullopt, KeySource::Chord::ctrlAlt,
         "Ctrl+Alt may be bound in your sway configuration, which Voxmire could not read (sway "
         "did not send it within 1 s), so it binds no key for now; it tries again",
         true},
        {"not sent, Right Alt", std::nullopt, KeySource::Chord::rightAlt,
         "sway did not send it within 1 s", true},
    };
    for (const InstallCase& test : cases) {
        SCOPED_TRACE(test.name);
        FakeSway sway(test.config);
        SwayKeySource source(sway.path(), test.chord, 10min);
        QSignalSpy failed(&source, &KeySource::installFailed);
        ASSERT_TRUE(source.install()) << source.failureReason().toStdString();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return !source.isPlanning(); }));
        const bool bound = !test.failure;
        EXPECT_EQ(source.isEnabled(), bound);
        EXPECT_EQ(failed.size(), bound ? 0 : 1);
        EXPECT_TRUE(source.failureReason().contains(QString::fromUtf8(test.failure)))
            << source.failureReason().toStdString();
        EXPECT_EQ(source.canSee(test.chord == KeySource::Chord::rightAlt ? Key::rightAlt
                                                                         : Key::leftControl),
                  test.seen);
        // The record is kept as the bindings are made.
        EXPECT_EQ(!SwayBindingRecord::combinationsOf(ourMarker(), sway.path()).isEmpty(), bound);
        if (bound)
            EXPECT_TRUE(TestSupport::spinUntil(
                [&] { return sway.commands.join(' ').contains(QStringLiteral("bindsym")); }));
        else
            EXPECT_FALSE(sway.commands.join(' ').contains(QStringLiteral("bindsym")));
        source.uninstall();
        ASSERT_TRUE(removalsEnded());
    }
}

// A source whose bindings are in place on `sway`.
std::unique_ptr<SwayKeySource> bound(const FakeSway& sway, KeySource::Chord chord) {
    auto source = std::make_unique<SwayKeySource>(sway.path(), chord, 10min);
    EXPECT_TRUE(source->install()) << source->failureReason().toStdString();
    const QString first = SwayKeySource::bindingsFor(chord, false).constFirst().combination;
    EXPECT_TRUE(TestSupport::spinUntil([&] {
        return SwayBindingRecord::combinationsOf(ourMarker(), sway.path()).contains(first);
    }));
    return source;
}

// The combinations whose bindings the commands sway received take away, in their order.
std::string unbound(const QStringList& commands) {
    static const QRegularExpression removal(QStringLiteral("unbindsym --no-repeat ([^;\\s]+)"));
    QStringList combinations;
    for (const QString& command : commands) {
        for (const QRegularExpressionMatch& match : removal.globalMatch(command))
            combinations << match.captured(1);
    }
    return combinations.join(' ').toStdString();
}

const QStringList chordCombinations = {"Ctrl+Alt_L", "Mod1+Control_L", "Mod1+Control_R",
                                       "Ctrl+Alt_R"};

struct RemovalCase {
    const char* name;
    // What sway sends at the removal.
    std::optional<QString> config;
    QStringList unbound;
    // Part of what the removal logs.
    const char* logged;
};

// At the removal the configuration is asked for again: only what it shows ours goes, and
// while sway does not send it everything stays bound, its record kept for a later removal.
// What a configuration read in part binds stays, and the rest goes.
TEST(SwayKeySourceRemoval, onlyWhatTheConfigurationShowsOursIsUnbound) {
    const RemovalCase cases[] = {
        {"not sent",
         std::nullopt,
         {},
         "our sway key bindings stay in place (Ctrl+Alt_L, Mod1+Control_L, Mod1+Control_R, "
         "Ctrl+Alt_R): your sway configuration could not be read (sway did not send it within "
         "3 s)"},
        {"read, binding two of them now",
         usersChords,
         {"Mod1+Control_R", "Ctrl+Alt_R"},
         "your sway configuration binds some of our keys now; they stay yours"},
        // This sway reports the main file alone, and where it lies is unknown.
        {"read in part, the part read binding two of them",
         usersChords + QStringLiteral("include config.d/*\n"),
         {"Mod1+Control_R", "Ctrl+Alt_R"},
         "your sway configuration could not be read whole (the folder of its main file is "
         "unknown): of our key bindings, those the part read binds stay yours"},
    };
    for (const RemovalCase& test : cases) {
        SCOPED_TRACE(test.name);
        FakeSway sway{QString()};
        auto source = bound(sway, KeySource::Chord::ctrlAlt);
        sway.config = test.config;
        const LogCapture log;
        source.reset();
        ASSERT_TRUE(removalsEnded());
        EXPECT_EQ(unbound(sway.commands), test.unbound.join(' ').toStdString());
        EXPECT_TRUE(log.lines().join('\n').contains(QString::fromUtf8(test.logged)))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(SwayBindingRecord::combinationsOf(ourMarker(), sway.path()),
                  test.config ? QStringList() : chordCombinations);
    }
}

// Right Alt stayed bound while the configuration was unknown: the next removal that reads it
// takes it away with the bindings made since.
TEST(SwayKeySourceRemoval, aBindingLeftWhileTheConfigurationWasUnknownGoesOnceItIsRead) {
    FakeSway sway{QString()};
    auto rightAlt = bound(sway, KeySource::Chord::rightAlt);
    sway.config.reset();
    rightAlt.reset();
    ASSERT_TRUE(removalsEnded());
    ASSERT_EQ(unbound(sway.commands), "");

    sway.config = QString();
    auto chord = bound(sway, KeySource::Chord::ctrlAlt);
    chord.reset();
    ASSERT_TRUE(removalsEnded());
    EXPECT_EQ(unbound(sway.commands), "Ctrl+Alt_L Mod1+Control_L Mod1+Control_R Ctrl+Alt_R Alt_R");
    EXPECT_TRUE(SwayBindingRecord::combinationsOf(ourMarker(), sway.path()).isEmpty());
}

}  // namespace
