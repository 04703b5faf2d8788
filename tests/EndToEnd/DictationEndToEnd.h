#pragma once

// A take in the test desktop: the real application, signed in against the fake backend and
// the fake realtime service, records Right Alt held over speech played into the null sink.

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>

#include "harness/desktop/RunningApp.h"
#include "harness/desktop/Speech.h"
#include "harness/desktop/XTestKeyboard.h"
#include "harness/servers/FakeBackend.h"
#include "harness/servers/FakeRealtimeServer.h"

inline constexpr auto kTimeout = RunningApp::kTimeout;
inline const QString kAccessToken = QStringLiteral("e2e-access-token");

// The backend's reading of a take, answered after `delay`.
FakeBackend::Reply transcript(const QString& text,
                              std::chrono::milliseconds delay = std::chrono::milliseconds(0));

// A JSON array file of the data folder; empty when it is missing.
QJsonArray storeFile(const QString& name);
// How many entries of that file hold `value` under `key`.
qsizetype storeCount(const QString& name, const QString& key, const QString& value);
bool storeHolds(const QString& name, const QString& key, const QString& value);
// How many dictations the audit log records.
qsizetype typedTakes();

// The write-ahead entries of transcripts not yet delivered.
QStringList pendingTranscripts();

class DictationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override;

    void prepareDesktop();
    // A returning user: the welcome wizard would leave the accessibility prompt to itself.
    static void acknowledgeWelcome();

    QProcessEnvironment appEnvironment() const;
    std::unique_ptr<RunningApp> startApp();

    // Holds Right Alt while the speech plays, then lets go.
    void dictate(RunningApp& app) { dictate(app, speech); }
    void dictate(RunningApp& app, const QString& wav);
    // Presses Right Alt and waits until the capture runs: a new engine, or the previous
    // take's one taken over.
    void startTake(RunningApp& app);
    void speak(const QString& wav);
    void speakAndRelease(const QString& wav);

    // The recordings sent to the backend to be read as a whole.
    qsizetype transcriptionRequests() const;

    bool withBackend = true;
    Speech::SoundLock soundLock;
    const QString speech =
        Speech::makeSpeechWav(QStringLiteral("please write this sentence down"), "e2e");
    XTestKeyboard keyboard;
    FakeBackend backend;
    // Unless a test scripts a realtime credential, the backend refuses one and every take
    // is read as a whole.
    FakeRealtimeServer realtime;
    QUrl realtimeUrl = realtime.url();
};
