#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "App/Tray/InsertionMenuActions.h"
#include "Devices/InjectQueue.h"
#include "Devices/InjectSlot.h"
#include "Orchestrator/TakeMessages.h"
#include "Orchestrator/TakeTranscriber.h"
#include "Settings/SettingsStore.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/RecoveryStore.h"
#include "Transcription/TranscriptionClient.h"
#include "harness/fakes/FakeDesktop.h"
#include "harness/servers/BackendFixture.h"

namespace {

using namespace std::chrono_literals;
using Mode = SettingsTypes::TranscriptionMode;
using Route = StatusMenu::RetryRoute;
using TestSupport::spinUntil;

// The on-device router: answers as scripted and counts its readings.
class ScriptedRouter final : public TakeTranscriber {
public:
    QCoro::Task<Reading> transcribe(QString, std::optional<QString>,
                                    TranscriptionRouter::Mode mode) override {
        modes.push_back(mode);
        co_return Reading(answer);
    }

    Reading answer = TranscriptionRouter::Result{};
    std::vector<TranscriptionRouter::Mode> modes;
};

class InsertionMenuActionsTest : public BackendFixture {
protected:
    InsertionMenuActionsTest()
        : settingsDefaults_(folder_.filePath(QStringLiteral("settings.json"))),
          settings_(settingsDefaults_),
          recovered_(QString(), defaults, clock, [] { return RecoveryStore::Retention::oneDay; }),
          savedAudio_(folder_.filePath(QStringLiteral("data")), defaults, clock),
          cloud_(requester, account, clock,
                 [](QString) -> QCoro::Task<std::optional<qint64>> { co_return 3; }),
          actions_({recovered_, savedAudio_, pasteboard_, queue_, settings_, hooks_,
                    [this](const AudioRecoveryStore::Entry&) { return route_; },
                    [this](const QString& message) { reports_.append(message); },
                    [this] { ++refreshes_; }}) {
        hooks_.inject = [this](QString text) { return inject(std::move(text)); };
        hooks_.noteInjection = [this](const QString&) { ++injectionsNoted_; };
        hooks_.startNameLearning = [this](const QString& pasted) { watched_.append(pasted); };
        hooks_.cloud = &cloud_;
        hooks_.router = &router_;
    }

    DictationHooks::Injection inject(QString text) {
        typed_.append(text);
        if (injectFailure_)
            co_return fail(TextInjector::InjectError(*injectFailure_));
        co_return Result<void, TextInjector::InjectError>();
    }

    QUuid recordText(const QString& text) {
        return *recovered_.record(text, std::nullopt, std::nullopt,
                                  RecoveryStore::Reason::focusChanged, std::nullopt, clock.now());
    }
    QUuid saveAudio(Mode origin) {
        const QString source = folder_.filePath(QStringLiteral("take.wav"));
        QFile file(source);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, '\0'));
        file.close();
        EXPECT_TRUE(TestSupport::await(savedAudio_.add(
            source, origin, 3, std::nullopt, std::nullopt, QStringLiteral("network offline"))));
        return savedAudio_.entries().constFirst().id;
    }
    bool saved(const QUuid& id) const {
        for (const auto& entry : savedAudio_.entries())
            if (entry.id == id)
                return true;
        return false;
    }
    static QVariant text(const QUuid& id) { return id.toString(QUuid::WithoutBraces); }

    // Runs an action to its end while fake time passes (the client's back-off).
    void run(QCoro::Task<> task) {
        bool done = false;
        auto wrap = [](QCoro::Task<> t, bool& flag) -> QCoro::Task<> {
            co_await std::move(t);
            flag = true;
        };
        wrap(std::move(task), done);
        ASSERT_TRUE(spinUntil([&] {
            clock.advance(100ms);
            return done;
        }));
    }

    QTemporaryDir folder_;
    UserDefaults settingsDefaults_;
    SettingsStore settings_;
    RecoveryStore recovered_;
    AudioRecoveryStore savedAudio_;
    FakePasteboard pasteboard_;
    InjectQueue queue_;
    TranscriptionClient cloud_;
    ScriptedRouter router_;
    DictationHooks hooks_;
    Route route_ = Route::cloud;
    std::optional<TextInjector::InjectError> injectFailure_;
    QStringList typed_;
    QStringList reports_;
    int injectionsNoted_ = 0;
    QStringList watched_;  // texts whose field name learning watches
    int refreshes_ = 0;
    InsertionMenuActions actions_;
};

const QString stillSaved = QStringLiteral(" — still saved in the menu.");

// A reply that would end a terminal's bracketed paste and run a command, with C0, C1 and DEL
// controls, and what of it reaches a field or the clipboard: tab and line breaks stay.
const QString hostile =
    QStringLiteral("hello\x1b[201~echo pwned\x0f\u009b\x7f\tnext\r\nline") + QChar(u'\0');
const QString hostileCleaned = QStringLiteral("hello[201~echo pwned\tnext\r\nline");

TEST_F(InsertionMenuActionsTest, MalformedOrForeignRepresentedObjectsDoNothing) {
    recordText(QStringLiteral("kept words"));
    saveAudio(Mode::cloud);
    const QVariant malformed[] = {
        QVariant(),
        QVariant(42),
        QVariant(QStringLiteral("not a uuid")),
        QVariant(QUuid::createUuid()),                                 // a UUID, but not as text
        QVariant(QUuid::createUuid().toString(QUuid::WithoutBraces)),  // names no entry
    };
    for (const QVariant& represented : malformed) {
        run(actions_.recoverInsert(represented));
        run(actions_.audioRecoverRetry(represented));
    }
    EXPECT_TRUE(typed_.isEmpty());
    EXPECT_TRUE(backend.requests().isEmpty());
    EXPECT_TRUE(reports_.isEmpty());
    EXPECT_EQ(recovered_.entries().size(), 1);
    EXPECT_EQ(savedAudio_.entries().size(), 1);
}

TEST_F(InsertionMenuActionsTest, InsertingARecoveredDictationRemovesItOnlyOnceTyped) {
    const QUuid refused = recordText(QStringLiteral("first words"));
    injectFailure_ = TextInjector::InjectError{TextInjector::InjectError::Kind::passwordField, {}};
    run(actions_.recoverInsert(text(refused)));
    ASSERT_EQ(reports_.size(), 1);
    EXPECT_EQ(reports_[0], QStringLiteral("Recover: refused (password field)") + stillSaved);
    EXPECT_EQ(recovered_.entries().size(), 1);

    injectFailure_.reset();
    run(actions_.recoverInsert(text(refused)));
    EXPECT_EQ(typed_, QStringList({QStringLiteral("first words"), QStringLiteral("first words")}));
    EXPECT_TRUE(recovered_.entries().isEmpty());
    EXPECT_EQ(injectionsNoted_, 1);
    EXPECT_EQ(reports_.size(), 1);
    // Both attempts gave their slot back.
    EXPECT_EQ(queue_.completedThrough(), 2u);
}

TEST_F(InsertionMenuActionsTest, NothingIsTypedWhileATakeRecordsOrIsTranscribed) {
    const QUuid entry = recordText(QStringLiteral("words"));
    hooks_.lastTranscript = [] { return std::optional<QString>(QStringLiteral("last")); };
    for (const DictationOrchestrator::Phase phase :
         {DictationOrchestrator::Phase::recording, DictationOrchestrator::Phase::transcribing}) {
        hooks_.phase = [phase] { return phase; };
        run(actions_.recoverInsert(text(entry)));
        run(actions_.pasteLastTranscript());
    }
    EXPECT_TRUE(typed_.isEmpty());
    EXPECT_EQ(queue_.completedThrough(), 0u);
}

TEST_F(InsertionMenuActionsTest, InsertionsWaitForTheTakesReleasedBeforeThem) {
    const QUuid entry = recordText(QStringLiteral("recovered"));
    hooks_.lastTranscript = [] { return std::optional<QString>(QStringLiteral("last")); };
    InjectSlot take = queue_.reserveSlot();
    bool insertDone = false;
    bool pasteDone = false;
    auto track = [](QCoro::Task<> task, bool& done) -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    track(actions_.recoverInsert(text(entry)), insertDone);
    track(actions_.pasteLastTranscript(), pasteDone);
    spinUntil([] { return false; }, 50ms);
    EXPECT_TRUE(typed_.isEmpty());

    take.release();
    ASSERT_TRUE(spinUntil([&] { return insertDone && pasteDone; }));
    EXPECT_EQ(typed_, QStringList({QStringLiteral("recovered"), QStringLiteral("last")}));
    // Only the pasted transcript is watched for corrections.
    EXPECT_EQ(watched_, QStringList(QStringLiteral("last")));
}

TEST_F(InsertionMenuActionsTest, PasteLastTranscriptNeedsOneAndReportsARefusal) {
    for (const std::optional<QString>& none :
         {std::optional<QString>(), std::optional(QString())}) {
        hooks_.lastTranscript = [none] { return none; };
        run(actions_.pasteLastTranscript());
    }
    EXPECT_TRUE(typed_.isEmpty());

    hooks_.lastTranscript = [] { return std::optional<QString>(QStringLiteral("again")); };
    injectFailure_ = TextInjector::InjectError{TextInjector::InjectError::Kind::secureInput, {}};
    run(actions_.pasteLastTranscript());
    EXPECT_EQ(reports_,
              QStringList(QStringLiteral("Paste: secure input active · usually a password field")));
    EXPECT_EQ(injectionsNoted_, 0);
    EXPECT_TRUE(watched_.isEmpty());
}

// The menu's insertions reach the target through the injector, as a take does: without the
// control characters a reply may carry. The transcript and the recovered entry stay as
// received.
TEST_F(InsertionMenuActionsTest, MenuInsertionsTypeNoControlCharacters) {
    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    FakeKeySynth keys;
    FakePasteboard clipboard;
    FakeSecureInput secureInput;
    TextInjector injector{workspace, accessibility, keys, clipboard, secureInput, clock};
    workspace.frontmost = {QStringLiteral("org.example.Chat"), QStringLiteral("Chat"), 4242};
    QStringList pasted;
    keys.onPost = [&](KeySynth::Chord) { pasted.append(clipboard.text()); };
    hooks_.inject = [&](QString text) { return injector.inject(std::move(text)); };

    hooks_.lastTranscript = [&] { return std::optional<QString>(hostile); };
    run(actions_.pasteLastTranscript());
    const QUuid entry = recordText(hostile);
    EXPECT_EQ(recovered_.entries().constFirst().text, hostile);
    run(actions_.recoverInsert(text(entry)));
    EXPECT_EQ(pasted, QStringList({hostileCleaned, hostileCleaned}));
    EXPECT_TRUE(reports_.isEmpty());
    EXPECT_TRUE(recovered_.entries().isEmpty());
    clock.advance(PasteboardPaster::restoreDelay);
}

// A cloud retry against the backend: what it answers, what is copied (nothing: empty) and
// what becomes of the saved audio.
struct CloudRetryCase {
    const char* name;
    FakeBackend::Reply reply;
    QString copied;
    bool kept;
    QString message;
};

TEST_F(InsertionMenuActionsTest, CloudRetryOutcomes) {
    const FakeBackend::Reply unavailable =
        FakeBackend::json(503, {{QStringLiteral("error"), QStringLiteral("busy")}});
    const QString answered = QStringLiteral(
        "Retry: the model answered instead of transcribing — still saved in the menu, try "
        "again.");
    const QString copied = QStringLiteral(
        "Retry succeeded — transcript copied to the clipboard. Paste anywhere with Ctrl+V.");
    const QString silence =
        QStringLiteral("Retry: no speech detected in the saved audio") + stillSaved;
    const CloudRetryCase cases[] = {
        {"text", FakeBackend::json(200, {{QStringLiteral("text"), QStringLiteral("hello there")}}),
         QStringLiteral("hello there"), false, copied},
        {"controls", FakeBackend::json(200, {{QStringLiteral("text"), hostile}}), hostileCleaned,
         false, copied},
        {"only controls",
         FakeBackend::json(200, {{QStringLiteral("text"), QStringLiteral("\x1b\u009b\x7f")}}),
         QString(), true, silence},
        {"suppressed",
         FakeBackend::json(200, {{QStringLiteral("text"), QString()},
                                 {QStringLiteral("suppressed"), QStringLiteral("answer")}}),
         QString(), true, answered},
        {"chat answer",
         FakeBackend::json(
             200, {{QStringLiteral("text"),
                    QStringLiteral("## Summary of the meeting\n\nHere is what the team decided "
                                   "at the planning meeting this morning:\n- the "
                                   "first point\n- the second point\n- the third "
                                   "point")}}),
         QString(), true, answered},
        {"silence", FakeBackend::json(200, {{QStringLiteral("text"), QString()}}), QString(), true,
         silence},
        {"server error", unavailable, QString(), true,
         QStringLiteral("Retry: ") +
             transcribeErrorText(
                 TranscribeError::httpError(503, QString::fromUtf8(unavailable.body))) +
             stillSaved},
    };
    for (const CloudRetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        reports_.clear();
        pasteboard_.contents = {};
        backend.script(QStringLiteral("transcribe-audio"), c.reply);
        const QUuid id = saveAudio(Mode::cloud);
        run(actions_.audioRecoverRetry(text(id)));
        ASSERT_EQ(reports_.size(), 1);
        EXPECT_EQ(reports_[0], c.message);
        EXPECT_EQ(pasteboard_.text(), c.copied);
        EXPECT_EQ(saved(id), c.kept);
    }
}

TEST_F(InsertionMenuActionsTest, ACloudRetryIsNotSentOnceTheUserSwitchedToThisComputer) {
    const QUuid id = saveAudio(Mode::cloud);
    settings_.setTranscriptionMode(Mode::local);
    run(actions_.audioRecoverRetry(text(id)));
    EXPECT_TRUE(backend.requests().isEmpty());
    EXPECT_EQ(reports_, QStringList(QStringLiteral(
                            "Retry stopped: On this computer is selected now, so the audio "
                            "wasn't sent. It's still saved in the menu.")));
    EXPECT_TRUE(saved(id));
}

TEST_F(InsertionMenuActionsTest, OnDeviceRetryAndItsAbsence) {
    const QUuid id = saveAudio(Mode::local);

    route_ = Route::unavailable;
    run(actions_.audioRecoverRetry(text(id)));
    EXPECT_TRUE(router_.modes.empty());
    EXPECT_EQ(reports_, QStringList(QStringLiteral(
                            "Retry: this take can only be re-run on this computer, and the "
                            "on-device model isn't available. It's still saved in the menu.")));

    route_ = Route::onDevice;
    reports_.clear();
    router_.answer = fail(RouteFailure(LocalTranscribeError{QStringLiteral("The model failed")}));
    run(actions_.audioRecoverRetry(text(id)));
    EXPECT_EQ(reports_, QStringList(QStringLiteral("Retry: The model failed") + stillSaved));
    EXPECT_TRUE(saved(id));

    reports_.clear();
    TranscriptionRouter::Result heard;
    heard.text = QStringLiteral("on device words");
    heard.modeUsed = TranscriptionRouter::Mode::local;
    router_.answer = heard;
    run(actions_.audioRecoverRetry(text(id)));
    EXPECT_EQ(pasteboard_.text(), QStringLiteral("on device words"));
    EXPECT_FALSE(saved(id));
    EXPECT_EQ(router_.modes, std::vector(2, TranscriptionRouter::Mode::local));
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(InsertionMenuActionsTest, RetryOfAnEntryWhoseAudioIsGoneDoesNothing) {
    const QUuid id = saveAudio(Mode::cloud);
    ASSERT_TRUE(QFile::remove(*savedAudio_.audioURL(savedAudio_.entries().constFirst())));
    run(actions_.audioRecoverRetry(text(id)));
    EXPECT_TRUE(backend.requests().isEmpty());
    EXPECT_TRUE(reports_.isEmpty());
}

}  // namespace
