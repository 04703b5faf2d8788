#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Support/AudioBuffer.h"
#include "Support/Clock.h"
#include "Support/StreamingTextSource.h"
#include "Transcription/Pcm16Converter.h"
#include "Transcription/RealtimeSocket.h"
#include "Transcription/StreamingCredential.h"
#include "Transcription/StreamingOutcome.h"

class AuditLog;
class BackendRequest;

// Transcribes one cloud take while the key is held: streams its audio over the realtime
// service's websocket, cuts it into slices at pauses and commits each, reads the whole take
// a second time over a second socket, and at the finish answers the take's text, the text
// of the slices for a batch reading to complete, or unavailable with a reason.
//
// One instance per take. Its state lives on the thread that made it (the main thread),
// where its websockets live too; operations interleave only where they suspend. Only
// enqueue() and markReleased() are called from other threads (the capture's).
//
// Every threshold counted in buffers assumes buffers of 100 ms (see BufferRegrouper).
class StreamingTranscriptionClient : public QObject, public StreamingTextSource {
    Q_OBJECT
public:
    using Outcome = StreamingOutcome;
    using Credential = StreamingCredential;
    using SeamJudge =
        std::function<QCoro::Task<std::optional<bool>>(QString before, QString after)>;

    struct Dependencies {
        BackendRequest& backend;
        AuditLog& auditLog;
        Clock& clock;
        QUrl realtimeService;               // wss://host (ws only on this computer)
        std::function<QString()> language;  // the user's preferred language code
    };

    // One buffer held back while a room-level cut waits for voice.
    struct HeldBuffer {
        QByteArray payload;
        float rms = 0;
        bool isQuiet = false;
        bool isRoomTone = false;
        bool afterRelease = false;
    };

    static constexpr int kIngressCapacity = 32;
    static constexpr qsizetype kPreRollLimitBytes = 192'000;  // 4 s of PCM16 at 24 kHz
    static constexpr qint64 kRetentionLimitChars = 60'000'000;
    static constexpr qsizetype kPromptBudget = 900;

    explicit StreamingTranscriptionClient(Dependencies dependencies);
    ~StreamingTranscriptionClient() override;

    // Any thread (the capture's): queues a copy of a captured buffer; false when refused.
    bool enqueue(AudioBuffer buffer, bool isQuiet, std::optional<bool> isRoomTone = {});
    // Any thread: the key was released; later buffers are the take's tail.
    void markReleased();

    void drainIngress();
    void setSeamJudge(SeamJudge judge) { seamJudge_ = std::move(judge); }
    QCoro::Task<> startSession(std::optional<QString> prompt, QString accessToken,
                               std::optional<QString> credential);
    QCoro::Task<Outcome> finishTake(std::optional<qint64> expectedFrames);
    void failStream(const QString& reason);
    void teardown();

    QCoro::Task<QString> stitchedText() override;
    QCoro::Task<bool> isAbandoned() override;
    // Entry i: the quiet buffers of the pause before slice i, -1 where none was measured.
    QList<int> seamPauseMilliseconds(int count) const;

    bool awaitsOnlyTheWholeTake() const { return awaitsOnlyTheWholeTake_; }
    const std::optional<QString>& slicedTextBehindTheWholeTake() const {
        return slicedTextBehindTheWholeTake_;
    }
    const std::optional<QString>& failed() const { return failed_; }
    bool abandoned() const { return abandoned_; }
    // The slice socket's handshake has succeeded.
    bool sessionOpen() const { return sliceSocketOpen_; }
    int commitsSent() const { return commitsSent_; }
    const std::optional<QString>& sentPrompt() const { return sentPrompt_; }
    int resamplersBuilt() const { return converter_.resamplersBuilt(); }

private:
    struct Ingress {
        AudioBuffer buffer;
        bool isQuiet = false;
        bool isRoomTone = false;
        bool afterRelease = false;
    };
    struct SliceEvidence {
        double seconds = 0;
        int voiceBuffers = 0;
    };
    struct WholeReading {
        QString text;
        double seconds = 0;
    };

    // The session (StreamingTranscriptionClient.cpp).
    QCoro::Task<std::optional<QString>> mintCredential(std::optional<QString> prompt,
                                                       QString accessToken);
    RealtimeSocket* openSocket(const QString& credential, bool whole);
    void socketOpened(bool whole);
    void socketClosed(bool whole, const QString& error, std::optional<int> status, bool wasOpen);
    void recordSocketEntry(int status, const QString& outcome);
    void receiveClosed(const QString& error);
    void sendOnSlice(const QString& frame, const QString& failurePrefix);
    QString realtimeHost() const;

    // The audio path (StreamingTranscriptionClientIngress.cpp).
    void ingestBuffer(const AudioBuffer& buffer, bool isQuiet, bool isRoomTone, bool afterRelease);
    void flushPreRoll();
    void sendAudio(const QByteArray& chunk);

    // Slicing and stitching (StreamingTranscriptionClientSlicing.cpp).
    void considerCut(bool isQuiet, bool roomLevel);
    void resolveRoomLevelCut(bool cut);
    void commitSlice(bool final);
    void handleSliceMessage(const QByteArray& text);
    void judgeSeams();
    static QCoro::Task<> askJudge(QPointer<StreamingTranscriptionClient> self, SeamJudge judge,
                                  QString before, QString after, QString id);
    QStringList transcribedSlices() const;
    QSet<int> continuingSeams(qsizetype count) const;
    QString stitchCurrent() const;

    // The whole-take reading and second readings (StreamingTranscriptionClientWholeTake.cpp).
    void forwardFrame(const QString& frame);
    void commitWholeTake();
    void handleWholeTakeMessage(const QByteArray& text);
    void markWholeTakeUnavailable(const QString& reason);
    QCoro::Task<std::optional<WholeReading>> awaitWholeTake();
    QCoro::Task<std::optional<QStringList>> requestSecondReadings(QList<int> indices);

    // The finish (StreamingTranscriptionClientFinish.cpp).
    QString finalSliceSummary(bool standsOut) const;
    QCoro::Task<std::optional<QString>> awaitSlices(double base);
    struct Choice {
        QString text;
        std::optional<QString> note;
    };
    QCoro::Task<std::optional<Choice>> chooseText(const QStringList& texts,
                                                  const QString& stitched);
    Outcome fallBack(const QString& reason);
    void recordTakeEntry(const QString& text, const std::optional<QString>& note,
                         Clock::TimePoint startedAt);
    QString sliceDetail(const std::optional<QString>& note) const;
    double elapsedSeconds(Clock::TimePoint since) const;

    Dependencies d_;

    // Shared with the capture thread, under ingressLock_.
    std::mutex ingressLock_;
    std::vector<Ingress> ingress_;
    bool released_ = false;
    bool ingressClosed_ = false;
    qint64 acceptedFrames_ = 0;

    RealtimeSocket* task_ = nullptr;
    bool sliceSocketOpen_ = false;
    Pcm16Converter converter_;
    std::vector<QByteArray> preRoll_;
    qsizetype preRollBytes_ = 0;

    QStringList sliceOrder_;
    QHash<QString, QString> transcripts_;
    SeamJudge seamJudge_;
    QSet<QString> seamsConsidered_;
    QHash<QString, bool> seamVerdicts_;

    RealtimeSocket* wholeTask_ = nullptr;
    std::optional<Clock::TimePoint> wholeCommittedAt_;
    std::optional<Clock::TimePoint> wholeArrivedAt_;
    std::optional<QString> wholeText_;
    std::optional<QString> wholeFailed_;
    bool awaitsOnlyTheWholeTake_ = false;
    std::optional<QString> slicedTextBehindTheWholeTake_;
    std::optional<std::vector<QStringList>> sliceFrames_ = std::vector<QStringList>();
    QStringList framesSinceCommit_;
    qint64 retainedFrameChars_ = 0;
    QStringList secondReadingOrder_;
    int secondReadingsAwaited_ = 0;

    std::vector<SliceEvidence> sliceEvidence_;
    int commitsSent_ = 0;
    Clock::TimePoint lastCommitAt_;
    bool sawAudioSinceCommit_ = false;
    int consecutiveQuiet_ = 0;
    QList<int> seamPauseBuffers_{-1};
    bool countingSeamQuiet_ = false;
    int quietSinceCommit_ = 0;
    int quietAtCut_ = 0;
    int consecutiveRoomLevel_ = 0;
    bool heldThisPause_ = false;
    int roomLevelCuts_ = 0;
    bool pendingRoomLevelCut_ = false;
    std::vector<HeldBuffer> heldAfterPendingCut_;
    int speechBuffersSinceCommit_ = 0;
    int voiceBuffersSinceCommit_ = 0;
    std::optional<int> minVoiceBuffersToCutOverride_;
    int aboveRoomToneSinceCommit_ = 0;
    int voiceBeforeReleaseSinceCommit_ = 0;
    int speechBeforeReleaseSinceCommit_ = 0;
    double ingestedSec_ = 0;
    double ingestedSecAtLastCommit_ = 0;
    float loudestVoiceRms_ = 0;
    int pausesHeldForNoVoice_ = 0;
    std::vector<float> backgroundLevels_;
    std::size_t backgroundCountAtLastCommit_ = 0;
    float remainderLoudestRms_ = 0;
    float tailLoudestRms_ = 0;
    std::optional<QString> failed_;
    bool committedFinal_ = false;
    std::optional<QString> sentPrompt_;
    bool abandoned_ = false;
};
