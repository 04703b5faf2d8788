/*
 * Builds the tray menu from plain state values and checks the titles, enabled and checked flags,
 * shortcuts and actions that result. A test fills a state, passes it through the fixture's build,
 * finds items by the title a user would read, and triggers them. Triggered items end in a recorder
 * whose list of calls is compared as a whole, so order and extra calls count too. The menu and the
 * recorder live for a whole test: a second build updates the same menu, and calls pile up until
 * they are cleared. Helper functions make entries with fixed ids and times, which lets tests
 * compare the ids that the items send.
 */
#include <gtest/gtest.h>
#include <QAction>
#include <QMenu>

#include "App/Tray/StatusMenu.h"
#include "App/Tray/StatusMenuActions.h"
#include "harness/CloudWords.h"

namespace {

using Mode = SettingsTypes::TranscriptionMode;
using StatusMenu::RetryRoute;

// Records the actions the items send, with the represented object where there is one.
class RecordingActions final : public StatusMenuActions {
public:
    // One string for each call, in the order received. Comparing the whole list also catches an
    // action that was sent twice or sent by the wrong item.
    QStringList calls;

    void restartForUpdate() override { calls << QStringLiteral("restartForUpdate"); }
    void promptMic() override { calls << QStringLiteral("promptMic"); }
    void recheckPerms() override { calls << QStringLiteral("recheckPerms"); }
    void openAxSettings() override { calls << QStringLiteral("openAxSettings"); }
    void showSignIn() override { calls << QStringLiteral("showSignIn"); }
    // Actions with an argument go through note, so the log shows which mode or entry was sent as
    // well as which action.
    void setCleanupMode(const QVariant& v) override { note(QStringLiteral("setCleanupMode"), v); }
    void setTranscriptionMode(const QVariant& v) override {
        note(QStringLiteral("setTranscriptionMode"), v);
    }
    void toggleVocabularyBiasing() override { calls << QStringLiteral("toggleVocabularyBiasing"); }
    void toggleContextBiasing() override { calls << QStringLiteral("toggleContextBiasing"); }
    void toggleDiffModal() override { calls << QStringLiteral("toggleDiffModal"); }
    void toggleLivePreview() override { calls << QStringLiteral("toggleLivePreview"); }
    void pasteLastTranscript() override { calls << QStringLiteral("pasteLastTranscript"); }
    void recoverInsert(const QVariant& v) override { note(QStringLiteral("recoverInsert"), v); }
    void recoverCopy(const QVariant& v) override { note(QStringLiteral("recoverCopy"), v); }
    void recoverDiscard(const QVariant& v) override { note(QStringLiteral("recoverDiscard"), v); }
    void recoverClearAll() override { calls << QStringLiteral("recoverClearAll"); }
    void audioRecoverRetry(const QVariant& v) override {
        note(QStringLiteral("audioRecoverRetry"), v);
    }
    void audioRecoverDiscard(const QVariant& v) override {
        note(QStringLiteral("audioRecoverDiscard"), v);
    }
    void audioRecoverClearAll() override { calls << QStringLiteral("audioRecoverClearAll"); }
    void showAuditLog() override { calls << QStringLiteral("showAuditLog"); }
    void openVocabulary() override { calls << QStringLiteral("openVocabulary"); }
    void openSnippets() override { calls << QStringLiteral("openSnippets"); }
    void showSettings() override { calls << QStringLiteral("showSettings"); }
    void showModelDownload() override { calls << QStringLiteral("showModelDownload"); }
    void openSupportEmail() override { calls << QStringLiteral("openSupportEmail"); }
    void quit() override { calls << QStringLiteral("quit"); }

private:
    // Joins name and value with one space, for example "setCleanupMode editorial". The value is
    // logged in its string form, so an id has to arrive in the form that the test expects.
    void note(const QString& name, const QVariant& v) { calls << name + u' ' + v.toString(); }
};

// The two ids differ so that a recovered text's item sending a saved audio's id, or the reverse,
// shows up in the log.
const QUuid recoveredId = QUuid::fromString(QStringLiteral("6f1c2a9e-0d4b-4c1e-9a57-3b2f8e1d7c10"));
const QUuid audioId = QUuid::fromString(QStringLiteral("0b8d5e3a-7c21-4f69-8e4d-2a1c9f6b3e57"));

// Entries made here share one id. A test that needs two at once must give the second an id of its
// own, or they cannot be told apart by id.
RecoveryStore::Entry recovered(QString text) {
    RecoveryStore::Entry entry;
    entry.id = recoveredId;
    entry.timestamp = QDateTime(QDate(2026, 3, 2), QTime(9, 41));
    entry.text = std::move(text);
    entry.reason = RecoveryStore::Reason::focusChanged;
    return entry;
}

// The origin is the mode the take was made in, and nullopt stands for an entry that does not
// record it. The 12 seconds and the failure text reappear in the entry's title as "12s · network
// offline".
AudioRecoveryStore::Entry savedAudio(std::optional<Mode> origin) {
    AudioRecoveryStore::Entry entry;
    entry.id = audioId;
    entry.timestamp = QDateTime(QDate(2026, 3, 2), QTime(9, 42));
    entry.audioSeconds = 12;
    entry.failureOutcome = QStringLiteral("network offline");
    entry.originMode = origin;
    return entry;
}

// The common starting point: idle, cloud transcription, Verbatim cleanup and empty stores come
// from the defaults of the state, and only what differs is set here. Tests then change single
// fields, so a changed default would alter many expectations at once.
StatusMenuState signedIn() {
    StatusMenuState state;
    state.signedIn = true;
    state.appVersion = QStringLiteral("1.4.0");
    state.canRunOnDevice = true;
    state.localModelUsable = true;
    return state;
}

// A title as the menu shows it: "&&" is one "&"; a lone "&" marks a mnemonic and is not shown.
QString shown(const QAction* action) {
    QString out;
    const QString text = action->text();
    // At the first of two ampersands the loop writes one and steps over the other, so "A && B"
    // reads "A & B". A lone one is dropped, also at the end of the text, where the bounds check
    // keeps the look-ahead inside the string.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&')
            out += text[i];
        else if (i + 1 < text.size() && text[i + 1] == u'&')
            out += text[++i];
    }
    return out;
}

// The titles of a menu's items, "---" for a separator.
QStringList titles(const QMenu& menu) {
    // Looks at one level only: an item with a submenu gives its own title and nothing of what is
    // inside.
    QStringList out;
    for (const QAction* action : menu.actions())
        out << (action->isSeparator() ? QStringLiteral("---") : shown(action));
    return out;
}

// Needs the whole displayed title and takes the first match. A null result is how tests show that
// an item is absent. Submenus are not searched, so callers pass the submenu itself.
QAction* item(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions())
        if (shown(action) == title)
            return action;
    return nullptr;
}

// For titles whose end varies, such as a count, a mode or an app name. The first match wins, so
// the prefix must be long enough to single out one item.
QAction* itemStartingWith(const QMenu& menu, const QString& prefix) {
    for (QAction* action : menu.actions())
        if (shown(action).startsWith(prefix))
            return action;
    return nullptr;
}

class StatusMenuTest : public ::testing::Test {
protected:
    // Rebuilds in place and hands back the same menu each time. Items from an earlier build may
    // survive or go, so a pointer taken before a second build is good only if its item stayed.
    QMenu& build(const StatusMenuState& state) {
        StatusMenu::rebuild(menu_, state, actions_);
        return menu_;
    }
    QMenu menu_;
    RecordingActions actions_;
};

// The microphone's warning says why a take cannot record: no input, which the user can be
// asked for, or no sound server, which only a re-check finds again.
TEST_F(StatusMenuTest, SignedOutShowsOnlySignInAndTheAlwaysItems) {
    using PermStatus = PermissionManager::PermStatus;
    // Each row pairs a microphone status with its warning and with the calls expected once the
    // enabled ones of the two permission items are clicked.
    const struct {
        PermStatus microphone;
        QString warning;
        QStringList calls;
    } microphones[] = {
        {PermStatus::denied,
         QStringLiteral("⚠ Microphone permission required"),
         {QStringLiteral("promptMic"), QStringLiteral("recheckPerms")}},
        {PermStatus::unknown,
         QStringLiteral("⚠ Can't reach the sound server"),
         {QStringLiteral("recheckPerms")}},
    };
    for (const auto& [microphone, warning, calls] : microphones) {
        // Signed out is the state's default, so only the microphone and the error are set.
        StatusMenuState state;
        state.microphone = microphone;
        state.lastError = QStringLiteral("No network");
        EXPECT_EQ(
            titles(build(state)),
            (QStringList{QStringLiteral("Voxmire · signed out"), warning,
                         QStringLiteral("Re-check permissions"), QStringLiteral("⚠ No network"),
                         QStringLiteral("---"), QStringLiteral("Sign in to Voxmire…"),
                         QStringLiteral("---"), QStringLiteral("Settings…"),
                         QStringLiteral("Get help…"), QStringLiteral("Quit Voxmire")}));
        // The status line and the error are there to be read, not clicked.
        EXPECT_FALSE(menu_.actions().at(0)->isEnabled());
        EXPECT_FALSE(item(menu_, QStringLiteral("⚠ No network"))->isEnabled());
        // Both rows use the same recorder, so the calls of the first must go before those of the
        // second are compared.
        actions_.calls.clear();
        // Only enabled items are clicked, as a user could. With the permission denied both
        // respond, giving promptMic and then recheckPerms. Without a sound server the list must
        // hold recheckPerms alone, so a warning that could be clicked and asked for the microphone
        // would fail.
        for (const QString& title : {warning, QStringLiteral("Re-check permissions")})
            if (QAction* action = item(menu_, title); action->isEnabled())
                action->trigger();
        EXPECT_EQ(actions_.calls, calls) << warning.toStdString();
    }
}

TEST_F(StatusMenuTest, SignedInListsEveryItemInOrderWithItsKeys) {
    // A transcript, a recovered text and a saved audio are all present, because the retry item and
    // the counts in the titles appear only with stored entries.
    StatusMenuState state = signedIn();
    state.lastTranscript = QStringLiteral("hello");
    state.recovered = {recovered(QStringLiteral("lost words"))};
    state.savedAudio = {savedAudio(Mode::cloud)};
    build(state);
    EXPECT_EQ(titles(menu_), (QStringList{QStringLiteral("Voxmire · ready"),
                                          QStringLiteral("1.4.0 · up to date"),
                                          QStringLiteral("---"),
                                          QStringLiteral("Cleanup:  Verbatim"),
                                          QStringLiteral("Transcription:  Cloud"),
                                          QStringLiteral("---"),
                                          QStringLiteral("Personal dictionary biasing"),
                                          QStringLiteral("Clipboard + selected text biasing"),
                                          QStringLiteral("Review cleanup before inject"),
                                          QStringLiteral("Live preview while speaking"),
                                          QStringLiteral("---"),
                                          QStringLiteral("Paste last transcript"),
                                          QStringLiteral("Recover lost dictation (1)…"),
                                          QStringLiteral("Retry failed audio (1)…"),
                                          QStringLiteral("Open audit log…"),
                                          QStringLiteral("Open vocabulary…"),
                                          QStringLiteral("Open snippets…"),
                                          QStringLiteral("---"),
                                          QStringLiteral("Settings…"),
                                          QStringLiteral("Get help…"),
                                          QStringLiteral("Quit Voxmire")}));
    const std::pair<const char*, const char*> keys[] = {
        {"Paste last transcript", "Ctrl+Alt+V"},
        {"Open audit log…", "Ctrl+Alt+L"},
        {"Open vocabulary…", "Ctrl+Alt+B"},
        {"Open snippets…", "Ctrl+Alt+S"},
        {"Settings…", "Ctrl+,"},
        {"Quit Voxmire", "Ctrl+Q"},
    };
    // Titles and keys are kept as UTF-8 literals because several titles end in an ellipsis
    // character. The failing title is printed, since the loop shares one check.
    for (const auto& [title, key] : keys)
        EXPECT_EQ(item(menu_, QString::fromUtf8(title))->shortcut(),
                  QKeySequence(QString::fromUtf8(key)))
            << title;
    // Enabled because the state has a transcript and no take is running.
    EXPECT_TRUE(item(menu_, QStringLiteral("Paste last transcript"))->isEnabled());
}

TEST_F(StatusMenuTest, UpdateLineFollowsTheUpdaterState) {
    using State = UpdaterAuditDelegate::State;
    // The installed version is 1.4.0 in each row and the offered one 1.5.0. Only the downloaded
    // row leads with the new version, as that is the one waiting for a restart.
    const std::pair<State, const char*> cases[] = {
        {State::updateAvailable(QStringLiteral("1.5.0")), "1.4.0 · downloading 1.5.0…"},
        {State::downloaded(QStringLiteral("1.5.0")), "1.5.0 ready · restart Voxmire"},
        {State::checking(), "1.4.0 · checking for updates…"},
        {State::checkFailed(), "1.4.0 · couldn't check for updates"},
        {State::tooLarge(QStringLiteral("1.5.0")), "1.4.0 · update 1.5.0 is too large to download"},
        {State::noRoom(QStringLiteral("1.5.0")), "1.4.0 · no disk space for update 1.5.0"},
    };
    for (const auto& [update, title] : cases) {
        StatusMenuState state = signedIn();
        state.update = update;
        // Index 1 is the row under the status line. It is taken by position so that the test fixes
        // its place as well as its text.
        QAction* line = build(state).actions().at(1);
        EXPECT_EQ(shown(line), QString::fromUtf8(title));
        // Only a finished download gives the user something to do. In the other states the line is
        // information and stays disabled.
        EXPECT_EQ(line->isEnabled(), update.kind() == State::Kind::downloaded);
    }
    // The loop ends on the state without disk space, so the downloaded state is built again before
    // the click.
    StatusMenuState downloaded = signedIn();
    downloaded.update = State::downloaded(QStringLiteral("1.5.0"));
    build(downloaded).actions().at(1)->trigger();
    EXPECT_EQ(actions_.calls, QStringList{QStringLiteral("restartForUpdate")});
}

TEST_F(StatusMenuTest, LongTextsAreShortenedOnOneLine) {
    EXPECT_EQ(StatusMenu::statusLineText(QString(56, u'a')), QString(56, u'a'));
    // The status line's limit includes the ellipsis: 57 characters become 55 and the ellipsis,
    // which is 56 again.
    EXPECT_EQ(StatusMenu::statusLineText(QString(57, u'a')),
              QString(55, u'a') + QStringLiteral("…"));
    EXPECT_EQ(StatusMenu::recoveredPreview(QString(60, u'b')), QString(60, u'b'));
    // The preview's limit leaves the ellipsis out: 61 characters become 60 and the ellipsis, so a
    // shortened preview is one longer than the longest uncut one.
    EXPECT_EQ(StatusMenu::recoveredPreview(QString(61, u'b')),
              QString(60, u'b') + QStringLiteral("…"));
    // Each line-break character becomes a space of its own and only the ends are trimmed. The "\n"
    // gives one space and the "\r\n" gives two, which is why two spaces stand before "third".
    EXPECT_EQ(StatusMenu::recoveredPreview(QStringLiteral("  first\nsecond\r\nthird \n")),
              QStringLiteral("first second  third"));
    // Characters, not UTF-16 units: a thumb with its skin tone counts once, never cut apart.
    const QString thumb = QStringLiteral("👍🏽");
    // One thumb with its skin tone is two code points and four UTF-16 units, so 56 of them take
    // 224 units and still fit a limit of 56 characters.
    EXPECT_EQ(StatusMenu::statusLineText(thumb.repeated(56)), thumb.repeated(56));
    EXPECT_EQ(StatusMenu::statusLineText(thumb.repeated(57)),
              thumb.repeated(55) + QStringLiteral("…"));
    EXPECT_EQ(StatusMenu::recoveredPreview(thumb.repeated(60)), thumb.repeated(60));
    EXPECT_EQ(StatusMenu::recoveredPreview(thumb.repeated(61)),
              thumb.repeated(60) + QStringLiteral("…"));
}

TEST_F(StatusMenuTest, InsertionItemsAreDisabledWhileATakeRunsAndEnabledWhenIdle) {
    for (const DictationOrchestrator::Phase phase :
         {DictationOrchestrator::Phase::idle, DictationOrchestrator::Phase::recording,
          DictationOrchestrator::Phase::transcribing}) {
        // The stores and the transcript are the same in each phase, so a disabled item can only
        // come from the phase.
        StatusMenuState state = signedIn();
        state.phase = phase;
        state.lastTranscript = QStringLiteral("hello");
        state.recovered = {recovered(QStringLiteral("lost words"))};
        state.savedAudio = {savedAudio(Mode::cloud)};
        build(state);
        const bool idle = phase == DictationOrchestrator::Phase::idle;
        SCOPED_TRACE(static_cast<int>(phase));
        EXPECT_EQ(item(menu_, QStringLiteral("Paste last transcript"))->isEnabled(), idle);
        // Walks from the top item to its submenu, then to the first entry, which has a submenu of
        // its own with the actions for that entry.
        const QMenu* entry =
            itemStartingWith(menu_, QStringLiteral("Recover lost"))->menu()->actions()[0]->menu();
        EXPECT_EQ(item(*entry, QStringLiteral("Insert at cursor"))->isEnabled(), idle);
        // Copying does not insert text anywhere, so a running take does not block it.
        EXPECT_TRUE(item(*entry, QStringLiteral("Copy"))->isEnabled());
        const QMenu* audio =
            itemStartingWith(menu_, QStringLiteral("Retry failed"))->menu()->actions()[0]->menu();
        // A retry starts a transcription, so it has to wait until the phase is idle again.
        EXPECT_EQ(item(*audio, QStringLiteral("Retry transcribe & copy"))->isEnabled(), idle);
    }
}

TEST_F(StatusMenuTest, TitlesWithAnAmpersandShowAsWritten) {
    // Ampersands are put in both places where outside text enters a title: the app name and the
    // recovered text.
    StatusMenuState state = signedIn();
    state.defaultMode = OutputMode::verbatim;
    state.effectiveMode = OutputMode::polish;
    state.frontmostAppName = QStringLiteral("Salt & Pepper");
    state.recovered = {recovered(QStringLiteral("R&D && sales"))};
    state.savedAudio = {savedAudio(Mode::cloud)};
    build(state);
    // The name must be escaped when the title is made. Set as it is, "Salt & Pepper" would lose
    // its ampersand as a mnemonic and be read here as "Salt  Pepper".
    EXPECT_EQ(shown(itemStartingWith(menu_, QStringLiteral("Cleanup:"))),
              QStringLiteral("Cleanup:  Verbatim → Polish  (Salt & Pepper)"));
    const QMenu* recover = itemStartingWith(menu_, QStringLiteral("Recover lost"))->menu();
    // Each ampersand is doubled by itself. To show "R&D && sales" the action's text must hold two
    // after the R and four before "sales".
    EXPECT_TRUE(shown(recover->actions()[0]).endsWith(QStringLiteral(" — R&D && sales")));
    const QMenu* audio =
        itemStartingWith(menu_, QStringLiteral("Retry failed"))->menu()->actions()[0]->menu();
    // A fixed title needs the same escaping as one with outside text, or this lookup would find
    // nothing.
    EXPECT_NE(item(*audio, QStringLiteral("Retry transcribe & copy")), nullptr);
}

TEST_F(StatusMenuTest, RecoveryItemsCarryTheEntryIdAndSendTheirActions) {
    StatusMenuState state = signedIn();
    state.recovered = {recovered(QStringLiteral("lost\nwords"))};
    state.savedAudio = {savedAudio(Mode::cloud)};
    build(state);
    const QMenu* recover = itemStartingWith(menu_, QStringLiteral("Recover lost"))->menu();
    // One row for the entry and two that do not depend on the count, among them the item that
    // clears all. Two entries give four rows.
    ASSERT_EQ(titles(*recover).size(), 3);
    EXPECT_TRUE(shown(recover->actions()[0]).startsWith(QStringLiteral("Focus moved · ")));
    // The stored text has a line break between the words; the title shows it as a space.
    EXPECT_TRUE(shown(recover->actions()[0]).endsWith(QStringLiteral(" — lost words")));
    const QMenu* entry = recover->actions()[0]->menu();
    EXPECT_EQ(titles(*entry),
              (QStringList{QStringLiteral("Insert at cursor"), QStringLiteral("Copy"),
                           QStringLiteral("---"), QStringLiteral("Discard this")}));
    // Clicks the entry's actions from top to bottom, so the log must repeat the order of the
    // submenu: insert, copy, discard.
    for (QAction* action : entry->actions())
        if (!action->isSeparator())
            action->trigger();
    item(*recover, QStringLiteral("Clear all recovered"))->trigger();

    const QMenu* retry = itemStartingWith(menu_, QStringLiteral("Retry failed"))->menu();
    EXPECT_TRUE(shown(retry->actions()[0]).endsWith(QStringLiteral(" — 12s · network offline")));
    for (QAction* action : retry->actions()[0]->menu()->actions())
        if (!action->isSeparator())
            action->trigger();
    // The clear items work on the whole store, so their calls carry no id.
    item(*retry, QStringLiteral("Clear all saved audio"))->trigger();

    // The items send ids as text without braces. The same form is needed here, because the log
    // compares strings.
    const QString r = recoveredId.toString(QUuid::WithoutBraces);
    const QString a = audioId.toString(QUuid::WithoutBraces);
    EXPECT_EQ(actions_.calls,
              (QStringList{QStringLiteral("recoverInsert ") + r, QStringLiteral("recoverCopy ") + r,
                           QStringLiteral("recoverDiscard ") + r, QStringLiteral("recoverClearAll"),
                           QStringLiteral("audioRecoverRetry ") + a,
                           QStringLiteral("audioRecoverDiscard ") + a,
                           QStringLiteral("audioRecoverClearAll")}));
}

TEST_F(StatusMenuTest, WithoutStoredEntriesRecoverIsADisabledLineAndRetryIsAbsent) {
    build(signedIn());
    // The exact title matters: with nothing stored there is no count and no ellipsis, so the title
    // with a count would not match.
    QAction* recover = item(menu_, QStringLiteral("Recover lost dictation"));
    ASSERT_NE(recover, nullptr);
    EXPECT_FALSE(recover->isEnabled());
    // No submenu at all, not an empty one.
    EXPECT_EQ(recover->menu(), nullptr);
    // The two stores differ when empty: the recover line stays and is disabled, while the retry
    // item goes.
    EXPECT_EQ(itemStartingWith(menu_, QStringLiteral("Retry failed")), nullptr);
}

TEST_F(StatusMenuTest, RetryRouteTable) {
    // The first four fields are the inputs of the route and the last is the expected result.
    struct Case {
        std::optional<Mode> origin;
        Mode selected;
        bool canRunOnDevice;
        bool modelUsable;
        RetryRoute route;
    };
    // Audio made on this computer stays there: with the cloud selected and no usable model it is
    // unavailable, not sent to the cloud. An unknown origin is treated the same way where the
    // computer can run the model. Where it cannot, the selected mode decides: cloud if that is
    // selected, otherwise unavailable. Cloud audio follows the selected mode.
    const Case cases[] = {
        {Mode::cloud, Mode::cloud, true, true, RetryRoute::cloud},
        {Mode::local, Mode::cloud, true, true, RetryRoute::onDevice},
        {Mode::local, Mode::cloud, true, false, RetryRoute::unavailable},
        {Mode::cloud, Mode::local, true, true, RetryRoute::onDevice},
        {std::nullopt, Mode::cloud, true, true, RetryRoute::onDevice},
        {std::nullopt, Mode::cloud, false, false, RetryRoute::cloud},
        {std::nullopt, Mode::local, false, false, RetryRoute::unavailable},
    };
    // The loop variable must stay a reference: the printed row number is its address minus the
    // start of the table.
    for (const Case& c : cases)
        EXPECT_EQ(StatusMenu::savedAudioRetryRoute(savedAudio(c.origin), c.selected,
                                                   c.canRunOnDevice, c.modelUsable),
                  c.route)
            << (&c - cases);

    // The same rule seen through the menu. The audio is from this computer, the selected mode is
    // still the cloud and the model is not usable, so the route is unavailable.
    StatusMenuState state = signedIn();
    state.localModelUsable = false;
    state.savedAudio = {savedAudio(Mode::local)};
    build(state);
    QAction* retry = itemStartingWith(menu_, QStringLiteral("Retry failed"))
                         ->menu()
                         ->actions()[0]
                         ->menu()
                         ->actions()[0];
    // The retry item stays in its place as a disabled line with the reason, so the user learns
    // what is missing.
    EXPECT_EQ(shown(retry), QStringLiteral("Retry needs the on-device model"));
    EXPECT_FALSE(retry->isEnabled());
}

TEST_F(StatusMenuTest, CleanupLabelAndModeSubmenus) {
    // The label shows the default mode, then the one in effect and why they differ. Here Verbatim
    // is the default and the app in front brings in Polish.
    StatusMenuState state = signedIn();
    state.effectiveMode = OutputMode::polish;
    state.frontmostAppName = QStringLiteral("Mail");
    EXPECT_EQ(StatusMenu::cleanupLabel(state), QStringLiteral("Verbatim → Polish  (Mail)"));
    state.frontmostAppName.reset();
    // Without an app name there is no reason to show, so the label falls back to the mode in
    // effect alone.
    EXPECT_EQ(StatusMenu::cleanupLabel(state), QStringLiteral("Polish"));

    // The user's choice is Polish, but transcription on this computer puts Verbatim in effect. The
    // reason in brackets is then the mode and not an app.
    state.defaultMode = OutputMode::polish;
    state.effectiveMode = OutputMode::verbatim;
    state.transcriptionMode = Mode::local;
    state.canRunOnDevice = false;
    build(state);
    QAction* cleanup = itemStartingWith(menu_, QStringLiteral("Cleanup:"));
    EXPECT_EQ(shown(cleanup),
              QStringLiteral("Cleanup:  Polish → Verbatim  (On-this-computer mode)"));
    EXPECT_EQ(titles(*cleanup->menu()),
              (QStringList{QStringLiteral("Verbatim"), QStringLiteral("Polish"),
                           QStringLiteral("Editorial"), QStringLiteral("---"),
                           QStringLiteral("On-this-computer mode forces Verbatim")}));
    // The check mark follows the default mode the user chose, not the Verbatim in effect.
    EXPECT_TRUE(item(*cleanup->menu(), QStringLiteral("Polish"))->isChecked());
    // The choice stays open while Verbatim is forced, and the click still sends the new default.
    item(*cleanup->menu(), QStringLiteral("Editorial"))->trigger();

    QAction* transcription = itemStartingWith(menu_, QStringLiteral("Transcription:"));
    EXPECT_EQ(shown(transcription), QStringLiteral("Transcription:  On this computer"));
    QAction* local =
        item(*transcription->menu(), QStringLiteral("On this computer  ·  Whisper Large v3 Turbo"));
    // Selected and possible are separate: the mode is checked because the state selects it, and
    // disabled because this computer cannot run it.
    EXPECT_FALSE(local->isEnabled());
    EXPECT_TRUE(local->isChecked());
    item(*transcription->menu(), QStringLiteral("Cloud  ·  gpt-4o-mini-transcribe"))->trigger();
    EXPECT_EQ(actions_.calls, (QStringList{QStringLiteral("setCleanupMode editorial"),
                                           QStringLiteral("setTranscriptionMode cloud")}));
}

// Every title of a menu and of its submenus, depth first.
QStringList allTitles(const QMenu& menu) {
    // Takes the raw text, unlike the helper for one level: ampersands stay doubled and a separator
    // adds its own text, not dashes. A parent comes before the items of its submenu.
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        texts << action->text();
        if (action->menu())
            texts << allTitles(*action->menu());
    }
    return texts;
}

// Both kinds of build, with and without an update feed, in every phase and with saved audio
// and a recovered text: without the service there is no sign-in and the working menu holds
// only what this computer does, naming no cloud, vendor, servers, sign-in or update; without
// a feed nothing is said of updates.
TEST_F(StatusMenuTest, CloudOnlyItemsWithAndWithoutACloudService) {
    using Phase = DictationOrchestrator::Phase;
    // The first three fields describe the build and the user; the rest say what the menu must then
    // hold.
    struct Case {
        bool cloudService;
        bool signedIn;
        bool updateFeed;
        QString statusLine;
        bool signInItem;
        bool workingItems;
        bool updateLine;
    };
    // Only with a service does being signed out matter. The rows without one are signed out too,
    // yet expect the full working menu. The signed-out row has a feed but no update line, since
    // that menu holds little besides the sign-in.
    const std::vector<Case> cases = {
        {true, false, true, QStringLiteral("Voxmire · signed out"), true, false, false},
        {true, true, true, QStringLiteral("Voxmire · ready"), false, true, true},
        {true, true, false, QStringLiteral("Voxmire · ready"), false, true, false},
        {false, false, true, QStringLiteral("Voxmire · ready"), false, true, true},
        {false, false, false, QStringLiteral("Voxmire · ready"), false, true, false},
    };
    const QStringList cloudOnly = {QStringLiteral("Clipboard + selected text biasing"),
                                   QStringLiteral("Review cleanup before inject"),
                                   QStringLiteral("Live preview while speaking")};
    for (const Case& c : cases)
        for (const Phase phase : {Phase::idle, Phase::recording, Phase::transcribing}) {
            // Starts from the signed-in state and then overwrites the sign-in, so only the fields
            // in the table and the phase differ between runs.
            StatusMenuState state = signedIn();
            state.signedIn = c.signedIn;
            state.cloudService = c.cloudService;
            state.updateFeed = c.updateFeed;
            state.phase = phase;
            // Without a service there is only one place to transcribe, so the cloud mode would be
            // a state that such a build cannot use.
            state.transcriptionMode = c.cloudService ? Mode::cloud : Mode::local;
            state.defaultMode = OutputMode::polish;
            state.lastTranscript = QStringLiteral("hello");
            state.recovered = {recovered(QStringLiteral("lost words"))};
            // With an origin on this computer and a usable model, the route is on the device in
            // both kinds of build, so one expected retry title serves the cases that reach it.
            state.savedAudio = {savedAudio(Mode::local)};
            build(state);
            const std::string label =
                std::string(c.cloudService ? "cloud build" : "offline build") +
                (c.signedIn ? ", signed in" : "") + (c.updateFeed ? ", feed" : ", no feed") +
                ", phase " + std::to_string(int(phase));
            // The status line names the phase while a take runs, so the table's text holds only
            // when idle.
            if (phase == Phase::idle) {
                EXPECT_EQ(titles(menu_).first(), c.statusLine) << label;
            }
            EXPECT_EQ(item(menu_, QStringLiteral("Sign in to Voxmire…")) != nullptr, c.signInItem)
                << label;
            EXPECT_EQ(itemStartingWith(menu_, QStringLiteral("1.4.0 ·")) != nullptr, c.updateLine)
                << label;
            QAction* retry = itemStartingWith(menu_, QStringLiteral("Retry failed audio"));
            // An assertion and not an expectation, because the submenu of this item is used
            // further down. The item also stands for the working menu as a whole, being absent
            // when signed out.
            ASSERT_EQ(retry != nullptr, c.workingItems) << label;
            // The choices about the cloud need both a service and a user signed in to it. Having
            // one alone is not enough.
            const bool cloudChoices = c.cloudService && c.signedIn;
            EXPECT_EQ(itemStartingWith(menu_, QStringLiteral("Transcription:")) != nullptr,
                      cloudChoices)
                << label;
            EXPECT_EQ(itemStartingWith(menu_, QStringLiteral("Cleanup:")) != nullptr, cloudChoices)
                << label;
            for (const QString& title : cloudOnly)
                EXPECT_EQ(item(menu_, title) != nullptr, cloudChoices) << label;
            if (!c.cloudService) {
                // A build that has an update feed says where it stands, and only that.
                QStringList said = allTitles(menu_);
                // The update line is taken out by its prefix, as the search below would count it.
                // Titles of submenus remain in the list, so a word inside one is found as well.
                said.removeIf([](const QString& title) {
                    return title.startsWith(QStringLiteral("1.4.0 · "));
                });
                EXPECT_EQ(CloudWords::namedIn(said), QStringList()) << label;
                EXPECT_TRUE(item(menu_, QStringLiteral("Personal dictionary biasing"))) << label;
            }
            // The signed-out case has no retry item to open, and in the other phases that item's
            // action is disabled, so the rest applies to idle working menus.
            if (!c.workingItems || phase != Phase::idle)
                continue;
            // Audio kept before the model was there is retried on this computer once it is.
            QMenu& entry = *retry->menu()->actions().first()->menu();
            EXPECT_TRUE(item(entry, QStringLiteral("Retry on this computer & copy"))->isEnabled())
                << label;
        }
    // The table tells the builds apart: the cloud build's menu names its cloud and updates.
    StatusMenuState state = signedIn();
    build(state);
    // An empty result above means something only if the search can find such words. This menu must
    // therefore yield its transcription and update titles.
    const QStringList named = CloudWords::namedIn(allTitles(menu_));
    EXPECT_TRUE(named.contains(QStringLiteral("Transcription:  Cloud")))
        << named.join(u'|').toStdString();
    EXPECT_TRUE(named.contains(QStringLiteral("1.4.0 · up to date")));
}

// Without the model a take cannot be read here: the status line says so and the download
// is the item right under it, until a take runs or the model is there.
TEST_F(StatusMenuTest, WithoutTheModelTheStatusLineNamesItAndOffersTheDownload) {
    StatusMenuState state = signedIn();
    state.cloudService = false;
    state.transcriptionMode = Mode::local;
    state.needsModel = true;
    build(state);
    // Stops the test before position 1 is read from a menu that is too short.
    ASSERT_GE(menu_.actions().size(), 2);
    EXPECT_EQ(shown(menu_.actions().at(0)), QStringLiteral("Voxmire · needs the speech model"));
    EXPECT_EQ(shown(menu_.actions().at(1)), QStringLiteral("Download the model…"));
    // The download line is a working item, unlike the status line above it, and sends exactly one
    // call.
    menu_.actions().at(1)->trigger();
    EXPECT_EQ(actions_.calls, QStringList{QStringLiteral("showModelDownload")});

    // The model is still marked as missing here: a running take comes first in the status line.
    state.phase = DictationOrchestrator::Phase::recording;
    build(state);
    EXPECT_EQ(shown(menu_.actions().at(0)), QStringLiteral("Voxmire · recording…"));
    state.phase = DictationOrchestrator::Phase::idle;
    // The phase is idle again, so the download line can now go only because the model is there.
    state.needsModel = false;
    build(state);
    EXPECT_EQ(shown(menu_.actions().at(0)), QStringLiteral("Voxmire · ready"));
    EXPECT_EQ(item(menu_, QStringLiteral("Download the model…")), nullptr);
    // A signed-out user of a build with a backend is offered the sign-in only.
    state.cloudService = true;
    // The missing model is set again together with signed out, to show that being signed out comes
    // first when both hold.
    state.signedIn = false;
    state.needsModel = true;
    build(state);
    EXPECT_EQ(shown(menu_.actions().at(0)), QStringLiteral("Voxmire · signed out"));
    EXPECT_EQ(item(menu_, QStringLiteral("Download the model…")), nullptr);
}

TEST_F(StatusMenuTest, TogglesFollowTheirSettingsAndDependencies) {
    StatusMenuState state = signedIn();
    // The setting is on but its dependency is not met, since transcription runs on this computer.
    state.contextBiasing = true;
    state.transcriptionMode = Mode::local;
    build(state);
    // Checked and enabled are independent: the item keeps showing the stored setting while it
    // cannot be changed.
    EXPECT_TRUE(item(menu_, QStringLiteral("Clipboard + selected text biasing"))->isChecked());
    EXPECT_FALSE(item(menu_, QStringLiteral("Clipboard + selected text biasing"))->isEnabled());
    EXPECT_FALSE(item(menu_, QStringLiteral("Review cleanup before inject"))->isEnabled());
    EXPECT_FALSE(item(menu_, QStringLiteral("Live preview while speaking"))->isEnabled());
    // Vocabulary biasing, Polish as the default and cloud transcription are set together, which
    // gives the state where all three items can be used.
    state.vocabularyBiasing = true;
    state.defaultMode = OutputMode::polish;
    state.transcriptionMode = Mode::cloud;
    build(state);
    EXPECT_TRUE(item(menu_, QStringLiteral("Clipboard + selected text biasing"))->isEnabled());
    EXPECT_TRUE(item(menu_, QStringLiteral("Review cleanup before inject"))->isEnabled());
    EXPECT_TRUE(item(menu_, QStringLiteral("Live preview while speaking"))->isEnabled());
    EXPECT_EQ(shown(itemStartingWith(menu_, QStringLiteral("Voxmire · "))),
              QStringLiteral("Voxmire · ready"));
}

// Every action of a menu and its submenus, in order.
QList<QAction*> allActions(const QMenu& menu) {
    // Collects pointers, separators included, so comparing two lists tests whether the items are
    // the same objects and not merely alike in title. A parent stands before the items of its
    // submenu.
    QList<QAction*> out;
    for (QAction* action : menu.actions()) {
        out << action;
        if (action->menu())
            out << allActions(*action->menu());
    }
    return out;
}

// A tray host knows the items by their actions: a rebuild keeps every item that stays, so
// an open submenu stays open and a click on an item listed before the rebuild still lands.
TEST_F(StatusMenuTest, ARebuildKeepsTheItemsThatStayAndTheirActions) {
    StatusMenuState state = signedIn();
    state.recovered = {recovered(QStringLiteral("lost words"))};
    state.savedAudio = {savedAudio(Mode::cloud)};
    build(state);
    // Taken before any second build, this list is the reference for the rest of the test.
    const QList<QAction*> before = allActions(menu_);
    build(state);
    // The lists must match in order too, so a build that made the same titles from new actions
    // would fail.
    EXPECT_EQ(allActions(menu_), before) << "an equal state changed the menu";

    // A second recovered dictation, a status line and a take starting: the first entry's
    // submenu and its items stay, updated in place.
    RecoveryStore::Entry second = recovered(QStringLiteral("more words"));
    // The helper gives its fixed id to each entry, so the second needs a new one to count as
    // another dictation.
    second.id = QUuid::createUuid();
    state.recovered << second;
    state.lastError = QStringLiteral("No network");
    state.phase = DictationOrchestrator::Phase::recording;
    build(state);
    const QList<QAction*> after = allActions(menu_);
    // Only presence is checked, not position, because the new error line and the new entry move
    // later items. The title is read only when a check fails.
    for (QAction* action : before)
        EXPECT_TRUE(after.contains(action)) << shown(action).toStdString();
    QAction* recover = itemStartingWith(menu_, QStringLiteral("Recover lost"));
    // The count changed from 1 to 2 on an action that was there before, so the title was updated
    // in place.
    EXPECT_EQ(shown(recover), QStringLiteral("Recover lost dictation (2)…"));
    EXPECT_EQ(titles(*recover->menu()).size(), 4);
    QMenu* entry = recover->menu()->actions()[0]->menu();
    // The take that started reaches items deep in a kept submenu: insertion is now disabled there.
    EXPECT_FALSE(item(*entry, QStringLiteral("Insert at cursor"))->isEnabled());
    // The kept item must still send the first entry's id, not that of the entry added after it.
    item(*entry, QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(actions_.calls, QStringList{QStringLiteral("recoverCopy ") +
                                          recoveredId.toString(QUuid::WithoutBraces)});

    // Entries that went take their items with them; the rest stay.
    state.recovered = {second};
    // The first recovered entry and the only saved audio go in the same build, so a submenu loses
    // a row while a whole top item disappears.
    state.savedAudio.clear();
    build(state);
    recover = itemStartingWith(menu_, QStringLiteral("Recover lost"));
    EXPECT_EQ(titles(*recover->menu()).size(), 3);
    // Position 0 now belongs to the second dictation, which shows that the right one of the two
    // was removed.
    EXPECT_TRUE(shown(recover->menu()->actions()[0]).endsWith(QStringLiteral(" — more words")));
    EXPECT_EQ(itemStartingWith(menu_, QStringLiteral("Retry failed")), nullptr);
    // The last action is the quit item, which outlived both changes. The other pointers are not
    // looked at, since some of their items have been removed.
    EXPECT_TRUE(allActions(menu_).contains(before.last()));
}

}  // namespace
