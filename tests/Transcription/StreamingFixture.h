#pragma once

#include <QCoreApplication>
#include <QThread>

#include "Transcription/StreamingTranscriptionClient.h"
#include "harness/servers/BackendFixture.h"
#include "harness/servers/FakeRealtimeServer.h"

// A streamed take against the fake realtime server and the fake backend, on a clock that
// moves 100 ms with every buffer fed.
class StreamingFixture : public BackendFixture {
protected:
    static constexpr float kVoice = 0.1f;
    static constexpr float kQuiet = 0.001f;

    std::unique_ptr<StreamingTranscriptionClient> makeClient() {
        return std::make_unique<StreamingTranscriptionClient>(
            StreamingTranscriptionClient::Dependencies{requester, auditLog, clock, realtime.url(),
                                                       [] { return QStringLiteral("en"); }});
    }

    static AudioBuffer buffer(float level, int frames = 4800, double rate = 48000) {
        return AudioBuffer{std::vector<float>(std::size_t(frames), level), rate, 0};
    }

    void feed(StreamingTranscriptionClient& client, float level, int count = 1) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(client.enqueue(buffer(level), level < 0.006f, level < 0.004f));
            client.drainIngress();
            clock.advance(std::chrono::milliseconds(100));
        }
    }

    // Voice, then a pause that cuts a slice (voice counts for a cut only after the first
    // 0.8 s of a take).
    void speakSlice(StreamingTranscriptionClient& client, int voiceBuffers = 18) {
        feed(client, kVoice, voiceBuffers);
        feed(client, kQuiet, 3);
    }

    // Opens the session and, unless told not to, waits for the slice socket's handshake.
    void open(StreamingTranscriptionClient& client,
              std::optional<QString> credential = QStringLiteral("cred-1"), bool wait = true) {
        TestSupport::await(client.startSession(std::nullopt, QStringLiteral("token"), credential));
        if (wait) {
            ASSERT_TRUE(TestSupport::spinUntil([&] { return client.sessionOpen(); }));
        }
    }

    // Runs the event loop and the fake clock until the task ends.
    template <typename T>
    T run(QCoro::Task<T>&& task) {
        std::optional<T> result;
        auto runner = [&result](QCoro::Task<T> t) -> QCoro::Task<> {
            result = co_await std::move(t);
        };
        auto running = runner(std::move(task));
        for (int i = 0; i < 4000 && !result; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
            clock.advance(std::chrono::milliseconds(25));
        }
        return *result;
    }

    bool waitForServer(const std::function<bool()>& done) {
        return TestSupport::spinUntil(done, std::chrono::seconds(5));
    }

    const FakeRealtimeServer::Socket* socket(bool whole) const {
        const auto& sockets = realtime.sockets();
        for (auto it = sockets.rbegin(); it != sockets.rend(); ++it)
            if ((*it)->whole == whole)
                return it->get();
        return nullptr;
    }

    QList<AuditLog::Entry> entriesOf(AuditLog::CallType type) {
        QList<AuditLog::Entry> found;
        for (const auto& entry : auditLog.entries())
            if (entry.type == type)
                found.append(entry);
        return found;
    }

    FakeRealtimeServer realtime;
};
