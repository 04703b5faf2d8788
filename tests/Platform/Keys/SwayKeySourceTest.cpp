#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTimer>

#include "Platform/Keys/SwayKeySource.h"
#include "Platform/Keys/SwayQuery.h"
#include "harness/TestSupport.h"

namespace {

using Key = KeySource::Key;
using namespace std::chrono_literals;

// Sway's IPC socket as far as the key source's install asks it: the configuration (a sway
// that reports the main file alone), the keyboards, and the answers to its commands. Served
// on this thread, so that a plan made here could not be answered at all.
class FakeSway {
public:
    explicit FakeSway(QString config) : config_(std::move(config)) {
        path_ = QDir(TestSupport::testRoot()).filePath(QStringLiteral("sway-ipc-%1").arg(++count_));
        QObject::connect(&server_, &QLocalServer::newConnection, [this] {
            while (QLocalSocket* client = server_.nextPendingConnection())
                serve(client);
        });
        server_.listen(path_);
    }
    QString path() const { return path_; }
    QStringList commands;

private:
    void serve(QLocalSocket* client) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(client, &QLocalSocket::readyRead, client, [this, client, buffer] {
            buffer->append(client->readAll());
            quint32 type = 0;
            QByteArray payload;
            while (SwayKeySource::takeMessage(*buffer, type, payload) ==
                   SwayKeySource::Read::message)
                client->write(SwayKeySource::message(type, answer(type, payload)));
        });
    }
    QByteArray answer(quint32 type, const QByteArray& payload) {
        switch (type) {
            case SwayQuery::getConfig:
                return QJsonDocument(QJsonObject{{"config", config_}}).toJson();
            case SwayQuery::getInputs:
                return "[]";
            case SwayQuery::runCommand:
                commands << QString::fromUtf8(payload);
                return R"([{"success":true}])";
        }
        return R"({"success":true})";
    }

    static inline int count_ = 0;
    QString config_;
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

}  // namespace
