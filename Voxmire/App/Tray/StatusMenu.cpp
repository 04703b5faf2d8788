/*
 * Writes the application's state out as the items of the tray menu, over the same QMenu at each
 * rebuild. rebuild() hands a MenuWriter down through the add helpers, so the order of their calls
 * is the order of the items; a submenu gets its own writer. The helpers reuse an action where the
 * writer finds one, create it otherwise, and then set its text and state afresh. A writer going
 * out of scope removes what was not written again. Clicks call the StatusMenuActions object, which
 * must outlive the items.
 */
#include "App/Tray/StatusMenu.h"

#include <QAction>
#include <QLocale>
#include <QMenu>

#include "App/Tray/StatusMenuActions.h"
#include "Support/Text.h"
#include "Transcription/ModelSource.h"

namespace StatusMenu {

namespace {

using Mode = SettingsTypes::TranscriptionMode;
using UpdateKind = UpdaterAuditDelegate::State::Kind;

constexpr qsizetype statusLineLimit = 56;
constexpr qsizetype previewLimit = 60;
const QString onDeviceName = QStringLiteral("On this computer");

// A menu reads a single "&" as the mark of a mnemonic (the tray's menu bus shows it as "_"):
// every "&" of a title is doubled, so that the title shows as written.
QString asWritten(QString title) {
    return title.replace(u'&', QStringLiteral("&&"));
}

// What makes an item the same item across rebuilds: its kind, its role (the action it sends,
// or a key for notes and submenus) and its represented object. Titles, states and keys of
// shortcuts may change under the same identity.
QString identity(const char* kind, const QString& role, const QVariant& represented = {}) {
    // The update note, for example, becomes "note|update|". Two items in one menu that share all
    // three parts would compete for the same action, so entries of a list need their id in the
    // role or in the represented object.
    return QStringLiteral("%1|%2|%3").arg(QLatin1String(kind), role, represented.toString());
}

// Tells handlers apart by the bytes of the member function pointer, so an item keeps its identity
// when its title changes with the state. The text means something only within the running process
// and must not be stored.
template <typename Fn>
QString handlerRole(Fn fn) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(&fn), sizeof fn).toHex());
}

// An action without this property reads as an empty identity, which matches nothing the writer
// looks for, so a foreign action in the menu is removed at the next rebuild.
constexpr char kIdentityProperty[] = "statusMenuIdentity";

// A submenu's action belongs to the submenu, so deleting the submenu takes the action with it.
// Another action is deleted only if this menu is its parent; one owned elsewhere is just taken out
// of the menu.
void discard(QMenu& menu, QAction* action) {
    menu.removeAction(action);
    // Later, not at once: a rebuild may run inside the triggered signal of the action.
    if (QMenu* sub = action->menu())
        sub->deleteLater();
    else if (action->parent() == &menu)
        action->deleteLater();
}

// Writes a menu's items in order over the items it already has. An item whose identity
// matches an existing one keeps that action, updated in place, so it keeps its id in the
// tray host's view of the menu and a click on it still lands; items of an identity no
// longer written go.
class MenuWriter {
public:
    // Writing starts at the first action. Keep one writer per menu at a time, because the position
    // lives in the writer and not in the menu.
    explicit MenuWriter(QMenu& menu) : menu_(menu) {}
    // Whatever lies from the writer's place onward was not written this time and goes. A writer
    // must therefore live until its last item is written.
    ~MenuWriter() {
        const QList<QAction*> actions = menu_.actions();
        for (qsizetype i = next_; i < actions.size(); ++i)
            discard(menu_, actions[i]);
    }
    MenuWriter(const MenuWriter&) = delete;
    MenuWriter& operator=(const MenuWriter&) = delete;

    QMenu& menu() { return menu_; }

    // The existing action of this identity at the writer's place, or none; the actions
    // passed over on the way to it are gone from the menu.
    QAction* reuse(const QString& id) {
        const QList<QAction*> actions = menu_.actions();
        // The search runs forward only. With A, B, C in the menu and A, C to write, C is found at
        // index 2, B is discarded and C moves up to index 1. With A, B to be written as B, A,
        // finding B discards A, and A is then created anew.
        for (qsizetype j = next_; j < actions.size(); ++j) {
            if (actions[j]->property(kIdentityProperty).toString() != id)
                continue;
            for (qsizetype k = next_; k < j; ++k)
                discard(menu_, actions[k]);
            ++next_;
            return actions[j];
        }
        // Nothing is discarded when the identity is missing: the old actions stay behind the new
        // one, where later calls may still reuse them.
        return nullptr;
    }

    // A new action at the writer's place.
    void place(QAction* action, const QString& id) {
        action->setProperty(kIdentityProperty, id);
        const QList<QAction*> actions = menu_.actions();
        // Inserting before a null action appends, which covers the case where the writer has
        // passed the last existing item.
        menu_.insertAction(next_ < actions.size() ? actions[next_] : nullptr, action);
        ++next_;
    }

private:
    QMenu& menu_;
    qsizetype next_ = 0;
};

// Separators share one identity, so this takes the next separator still in the menu and drops the
// items before it. Those items are created anew if they are written later.
void addSeparator(MenuWriter& writer) {
    const QString id = identity("separator", {});
    if (writer.reuse(id))
        return;
    auto* separator = new QAction(&writer.menu());
    separator->setSeparator(true);
    writer.place(separator, id);
}

// The caller fills the submenu through the returned writer and must keep it in a variable
// meanwhile: a discarded result would be destroyed at once and empty the submenu. Returning it
// makes no copy, so the clean-up runs only where the caller's variable ends.
MenuWriter addSubmenu(MenuWriter& writer, const QString& key, const QString& title) {
    const QString id = identity("submenu", key);
    QAction* action = writer.reuse(id);
    if (!action) {
        auto* sub = new QMenu(&writer.menu());
        action = sub->menuAction();
        writer.place(action, id);
    }
    action->setText(asWritten(title));
    action->menu()->setTitle(asWritten(title));
    return MenuWriter(*action->menu());
}

// An action item; `bind` connects a new one to what it does.
template <typename Bind>
QAction* writeItem(MenuWriter& writer, const QString& id, const QString& title, Bind bind) {
    // Only a new action is bound. Binding a reused one again would add a second connection, and
    // one click would then run the handler twice.
    QAction* action = writer.reuse(id);
    if (!action) {
        action = new QAction(&writer.menu());
        writer.place(action, id);
        bind(action);
    }
    action->setText(asWritten(title));
    // A reused action may still be disabled from the last rebuild. Items start enabled here, and
    // callers that need otherwise must disable them after this call.
    action->setEnabled(true);
    return action;
}

// An item whose triggering calls `fn` on the actions.
template <typename Fn>
QAction* addItem(MenuWriter& writer, const QString& title, StatusMenuActions& actions, Fn fn,
                 const QString& keys = {}) {
    QAction* action =
        writeItem(writer, identity("item", handlerRole(fn)), title, [&actions, fn](QAction* a) {
            QObject::connect(a, &QAction::triggered, a, [&actions, fn] { (actions.*fn)(); });
        });
    // Set on reused actions too, so an item written without keys ends with an empty shortcut,
    // which MenuKeyEquivalents skips.
    action->setShortcut(QKeySequence(keys));
    return action;
}

// An item that hands its represented object to `fn`.
template <typename Fn>
QAction* addRepresentedItem(MenuWriter& writer, const QString& title, const QVariant& represented,
                            StatusMenuActions& actions, Fn fn) {
    QAction* action = writeItem(
        writer, identity("item", handlerRole(fn), represented), title, [&actions, fn](QAction* a) {
            QObject::connect(a, &QAction::triggered, a,
                             [&actions, fn, a] { (actions.*fn)(a->data()); });
        });
    // The handler reads the data when the item is triggered, not when it is connected, so setting
    // it after the connection is early enough. The value is also part of the identity, so a reused
    // action already stands for the same object.
    action->setData(represented);
    return action;
}

QAction* addNote(MenuWriter& writer, const QString& key, const QString& title) {
    QAction* action = writeItem(writer, identity("note", key), title, [](QAction*) {});
    // A note is disabled after writeItem has enabled it; the empty binding leaves it with no
    // handler.
    action->setEnabled(false);
    return action;
}

void addToggle(MenuWriter& writer, const QString& title, bool checked, bool enabled,
               StatusMenuActions& actions, void (StatusMenuActions::*fn)()) {
    QAction* action = addItem(writer, title, actions, fn);
    action->setCheckable(true);
    // Setting the check mark emits toggled and not triggered, so writing the state into the menu
    // does not call the handler. A click lets Qt flip the mark by itself; the next rebuild puts it
    // back to what the state says.
    action->setChecked(checked);
    action->setEnabled(enabled);
}

QString timeOfDay(const QDateTime& timestamp) {
    return QLocale().toString(timestamp.toLocalTime().time(), QLocale::ShortFormat);
}

// The switch has no default, so a compiler can warn when a new reason lacks a case.
// completionError leaves the switch and takes the general label below.
QString reasonLabel(RecoveryStore::Reason reason) {
    switch (reason) {
        case RecoveryStore::Reason::focusChanged:
            return QStringLiteral("Focus moved");
        case RecoveryStore::Reason::injectFailed:
            return QStringLiteral("Couldn't type");
        case RecoveryStore::Reason::completionError:
            break;
    }
    return QStringLiteral("Delivery failed");
}

// The unavailable route also gets a title: its item is shown disabled, and the title tells the
// user what is missing.
QString retryTitle(RetryRoute route) {
    switch (route) {
        case RetryRoute::cloud:
            return QStringLiteral("Retry transcribe & copy");
        case RetryRoute::onDevice:
            return QStringLiteral("Retry on this computer & copy");
        case RetryRoute::unavailable:
            break;
    }
    return QStringLiteral("Retry needs the on-device model");
}

// The notes share the key "update", so going from checking to up to date only changes the text of
// one action. The downloaded state is a clickable item with another identity and replaces the
// note.
void addUpdateLine(MenuWriter& menu, const StatusMenuState& state, StatusMenuActions& actions) {
    const QString& v = state.appVersion;
    const QString& n = state.update.version();
    switch (state.update.kind()) {
        case UpdateKind::updateAvailable:
            addNote(menu, QStringLiteral("update"),
                    QStringLiteral("%1 · downloading %2…").arg(v, n));
            return;
        case UpdateKind::downloaded:
            addItem(menu, QStringLiteral("%1 ready · restart Voxmire").arg(n), actions,
                    &StatusMenuActions::restartForUpdate);
            return;
        case UpdateKind::upToDate:
            addNote(menu, QStringLiteral("update"), QStringLiteral("%1 · up to date").arg(v));
            return;
        case UpdateKind::checking:
            addNote(menu, QStringLiteral("update"),
                    QStringLiteral("%1 · checking for updates…").arg(v));
            return;
        case UpdateKind::checkFailed:
            addNote(menu, QStringLiteral("update"),
                    QStringLiteral("%1 · couldn't check for updates").arg(v));
            return;
        case UpdateKind::tooLarge:
            addNote(menu, QStringLiteral("update"),
                    QStringLiteral("%1 · update %2 is too large to download").arg(v, n));
            return;
        case UpdateKind::noRoom:
            addNote(menu, QStringLiteral("update"),
                    QStringLiteral("%1 · no disk space for update %2").arg(v, n));
            return;
    }
}

void addPermissionWarnings(MenuWriter& menu, const StatusMenuState& state,
                           StatusMenuActions& actions) {
    using PermStatus = PermissionManager::PermStatus;
    // An unknown microphone state counts as not granted. With Accessibility granted and the
    // microphone unknown, the menu shows the sound server note and the re-check item, but no
    // request for permission.
    const bool microphoneGranted = state.microphone == PermStatus::granted;
    // Nothing to ask for while the sound server does not answer: the line says so, and the
    // re-check below finds it once it is back.
    if (state.microphone == PermStatus::unknown)
        addNote(menu, QStringLiteral("microphone"),
                QStringLiteral("⚠ Can't reach the sound server"));
    else if (!microphoneGranted)
        addItem(menu, QStringLiteral("⚠ Microphone permission required"), actions,
                &StatusMenuActions::promptMic);
    if (!state.accessibilityGranted)
        addItem(menu, QStringLiteral("⚠ Accessibility permission required"), actions,
                &StatusMenuActions::openAxSettings);
    // A permission granted outside the application is seen at once, not at the next poll.
    if (!microphoneGranted || !state.accessibilityGranted)
        addItem(menu, QStringLiteral("Re-check permissions"), actions,
                &StatusMenuActions::recheckPerms);
    if (state.lastError)
        addNote(menu, QStringLiteral("status-line"),
                QStringLiteral("⚠ ") + statusLineText(*state.lastError));
}

void addCleanupSubmenu(MenuWriter& menu, const StatusMenuState& state, StatusMenuActions& actions) {
    MenuWriter sub = addSubmenu(menu, QStringLiteral("cleanup"),
                                QStringLiteral("Cleanup:  ") + cleanupLabel(state));
    for (const OutputMode mode :
         {OutputMode::verbatim, OutputMode::polish, OutputMode::editorial}) {
        QAction* item = addRepresentedItem(sub, outputModeTitle(mode), rawValue(mode), actions,
                                           &StatusMenuActions::setCleanupMode);
        item->setCheckable(true);
        // The mark follows the chosen default mode, while the submenu's title also shows the
        // effective one. The two can differ, for example when the mode is overridden for the
        // current application.
        item->setChecked(mode == state.defaultMode);
    }
    if (state.transcriptionMode == Mode::local && state.defaultMode != OutputMode::verbatim) {
        addSeparator(sub);
        addNote(sub, QStringLiteral("forced-verbatim"),
                QStringLiteral("On-this-computer mode forces Verbatim"));
    }
}

void addTranscriptionSubmenu(MenuWriter& menu, const StatusMenuState& state,
                             StatusMenuActions& actions) {
    const bool local = state.transcriptionMode == Mode::local;
    MenuWriter sub = addSubmenu(
        menu, QStringLiteral("transcription"),
        QStringLiteral("Transcription:  ") + (local ? onDeviceName : QStringLiteral("Cloud")));
    const std::pair<Mode, QString> modes[] = {
        {Mode::cloud, QStringLiteral("Cloud  ·  gpt-4o-mini-transcribe")},
        {Mode::local, onDeviceName + QStringLiteral("  ·  ") + ModelSource::modelName()},
    };
    for (const auto& [mode, title] : modes) {
        QAction* item = addRepresentedItem(sub, title, rawValue(mode), actions,
                                           &StatusMenuActions::setTranscriptionMode);
        item->setCheckable(true);
        item->setChecked(mode == state.transcriptionMode);
        // The cloud entry stays selectable even where the computer cannot run a model, so there is
        // a way out of the local mode.
        item->setEnabled(mode == Mode::cloud || state.canRunOnDevice);
    }
}

void addRecoveredSubmenu(MenuWriter& menu, const StatusMenuState& state,
                         StatusMenuActions& actions) {
    // The note and the submenu use the same key but differ in kind. When the first entry arrives,
    // the disabled note is therefore replaced by a submenu and not turned into one.
    if (state.recovered.isEmpty()) {
        addNote(menu, QStringLiteral("recovered"), QStringLiteral("Recover lost dictation"));
        return;
    }
    MenuWriter sub =
        addSubmenu(menu, QStringLiteral("recovered"),
                   QStringLiteral("Recover lost dictation (%1)…").arg(state.recovered.size()));
    for (const RecoveryStore::Entry& entry : state.recovered) {
        // Handed on as a QString because RecoveryMenuActions::representedId refuses other types.
        // The id is also part of the submenu's key, so an entry keeps its submenu when an earlier
        // one is discarded.
        const QString id = entry.id.toString(QUuid::WithoutBraces);
        // The three values go into a single arg call, which fills the places in one pass. With
        // chained calls, a "%2" dictated or pasted into the entry's text could be taken for a
        // place to fill.
        MenuWriter item = addSubmenu(sub, QStringLiteral("recovered/") + id,
                                     QStringLiteral("%1 · %2 — %3")
                                         .arg(reasonLabel(entry.reason), timeOfDay(entry.timestamp),
                                              recoveredPreview(entry.text)));
        // Typing waits for the idle phase, while copying and discarding stay available during a
        // take.
        addRepresentedItem(item, QStringLiteral("Insert at cursor"), id, actions,
                           &StatusMenuActions::recoverInsert)
            ->setEnabled(state.phase == DictationOrchestrator::Phase::idle);
        addRepresentedItem(item, QStringLiteral("Copy"), id, actions,
                           &StatusMenuActions::recoverCopy);
        addSeparator(item);
        addRepresentedItem(item, QStringLiteral("Discard this"), id, actions,
                           &StatusMenuActions::recoverDiscard);
    }
    addSeparator(sub);
    addItem(sub, QStringLiteral("Clear all recovered"), actions,
            &StatusMenuActions::recoverClearAll);
}

void addSavedAudioSubmenu(MenuWriter& menu, const StatusMenuState& state,
                          StatusMenuActions& actions) {
    // Unlike the recovered dictations, saved audio leaves no disabled note behind: with nothing
    // saved the whole line is absent.
    if (state.savedAudio.isEmpty())
        return;
    MenuWriter sub =
        addSubmenu(menu, QStringLiteral("saved-audio"),
                   QStringLiteral("Retry failed audio (%1)…").arg(state.savedAudio.size()));
    for (const AudioRecoveryStore::Entry& entry : state.savedAudio) {
        const QString id = entry.id.toString(QUuid::WithoutBraces);
        MenuWriter item = addSubmenu(
            sub, QStringLiteral("saved-audio/") + id,
            QStringLiteral("%1 — %2").arg(timeOfDay(entry.timestamp), entry.menuLabel()));
        // Worked out for each entry, since entries saved under different modes can lead to
        // different routes in the same menu. The route decides both the title and whether the item
        // can be clicked.
        const RetryRoute route = savedAudioRetryRoute(entry, state.transcriptionMode,
                                                      state.canRunOnDevice, state.localModelUsable);
        addRepresentedItem(item, retryTitle(route), id, actions,
                           &StatusMenuActions::audioRecoverRetry)
            ->setEnabled(state.phase == DictationOrchestrator::Phase::idle &&
                         route != RetryRoute::unavailable);
        addSeparator(item);
        addRepresentedItem(item, QStringLiteral("Discard this"), id, actions,
                           &StatusMenuActions::audioRecoverDiscard);
    }
    addSeparator(sub);
    addItem(sub, QStringLiteral("Clear all saved audio"), actions,
            &StatusMenuActions::audioRecoverClearAll);
}

// The modes and the toggles; without a cloud service only the dictionary biasing applies.
void addChoices(MenuWriter& menu, const StatusMenuState& state, StatusMenuActions& actions) {
    if (state.cloudService) {
        addCleanupSubmenu(menu, state, actions);
        addTranscriptionSubmenu(menu, state, actions);
        addSeparator(menu);
    }
    addToggle(menu, QStringLiteral("Personal dictionary biasing"), state.vocabularyBiasing, true,
              actions, &StatusMenuActions::toggleVocabularyBiasing);
    if (!state.cloudService)
        return;
    // Toggles that depend on another setting are disabled but keep showing their stored value.
    // With dictionary biasing off, this one can appear checked and greyed, and it comes back
    // unchanged when biasing is turned on.
    addToggle(menu, QStringLiteral("Clipboard + selected text biasing"), state.contextBiasing,
              state.vocabularyBiasing, actions, &StatusMenuActions::toggleContextBiasing);
    addToggle(menu, QStringLiteral("Review cleanup before inject"), state.diffModal,
              state.defaultMode != OutputMode::verbatim, actions,
              &StatusMenuActions::toggleDiffModal);
    addToggle(menu, QStringLiteral("Live preview while speaking"), state.livePreview,
              state.transcriptionMode != Mode::local, actions,
              &StatusMenuActions::toggleLivePreview);
}

// Also used when no cloud service exists and nobody is signed in; addChoices then leaves out the
// cloud choices.
void addSignedInItems(MenuWriter& menu, const StatusMenuState& state, StatusMenuActions& actions) {
    addChoices(menu, state, actions);
    addSeparator(menu);
    addItem(menu, QStringLiteral("Paste last transcript"), actions,
            &StatusMenuActions::pasteLastTranscript, QStringLiteral("Ctrl+Alt+V"))
        ->setEnabled(state.lastTranscript && !state.lastTranscript->isEmpty() &&
                     state.phase == DictationOrchestrator::Phase::idle);
    addRecoveredSubmenu(menu, state, actions);
    addSavedAudioSubmenu(menu, state, actions);
    addItem(menu, QStringLiteral("Open audit log…"), actions, &StatusMenuActions::showAuditLog,
            QStringLiteral("Ctrl+Alt+L"));
    addItem(menu, QStringLiteral("Open vocabulary…"), actions, &StatusMenuActions::openVocabulary,
            QStringLiteral("Ctrl+Alt+B"));
    addItem(menu, QStringLiteral("Open snippets…"), actions, &StatusMenuActions::openSnippets,
            QStringLiteral("Ctrl+Alt+S"));
}

}  // namespace

// Cloud needs both the entry's origin and the present selection to be cloud, so audio recorded in
// local mode is not routed to the cloud after a switch. An entry without an origin counts as local
// where the computer can run a model: with cloud selected and a usable model it gives onDevice.
// Where the computer cannot run one, the same entry counts as cloud and gives cloud.
RetryRoute savedAudioRetryRoute(const AudioRecoveryStore::Entry& entry, Mode selected,
                                bool canRunOnDevice, bool localModelUsable) {
    const Mode origin = entry.originMode.value_or(canRunOnDevice ? Mode::local : Mode::cloud);
    if (origin == Mode::cloud && selected == Mode::cloud)
        return RetryRoute::cloud;
    return localModelUsable ? RetryRoute::onDevice : RetryRoute::unavailable;
}

QString statusWord(const StatusMenuState& state) {
    // Being signed out comes before the phase, and the phase before a missing model: "needs the
    // speech model" appears only while idle.
    if (!state.signedIn && state.cloudService)
        return QStringLiteral("signed out");
    switch (state.phase) {
        case DictationOrchestrator::Phase::recording:
            return QStringLiteral("recording…");
        case DictationOrchestrator::Phase::transcribing:
            return QStringLiteral("transcribing…");
        case DictationOrchestrator::Phase::idle:
            break;
    }
    return state.needsModel ? QStringLiteral("needs the speech model") : QStringLiteral("ready");
}

QString cleanupLabel(const StatusMenuState& state) {
    const QString base = outputModeTitle(state.defaultMode);
    const QString effective = outputModeTitle(state.effectiveMode);
    // The arrow appears only when the modes differ. The local mode is tested before the
    // application's name, so it is given as the cause even when a name is known; with neither
    // cause, the effective mode stands alone.
    if (state.effectiveMode == state.defaultMode)
        return base;
    if (state.transcriptionMode == Mode::local)
        return QStringLiteral("%1 → %2  (On-this-computer mode)").arg(base, effective);
    if (state.frontmostAppName)
        return QStringLiteral("%1 → %2  (%3)").arg(base, effective, *state.frontmostAppName);
    return effective;
}

QString statusLineText(const QString& message) {
    // The limit counts graphemes, so a letter with its combining marks is not cut apart. A message
    // of 56 is shown whole; one of 57 becomes its first 55 and the ellipsis, again 56.
    if (Text::graphemeCount(message) <= statusLineLimit)
        return message;
    return Text::graphemePrefix(message, statusLineLimit - 1) + QStringLiteral("…");
}

QString recoveredPreview(const QString& text) {
    QString line = text;
    // Each line break character becomes a space, so "a\r\nb" turns into "a  b" with two spaces.
    // Trimming comes before the limit, so blank lines at the start do not use up the preview.
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    return Text::elided(line.trimmed(), previewLimit);
}

void rebuild(QMenu& target, const StatusMenuState& state, StatusMenuActions& actions) {
    // Lives to the end of the function, so leftovers of the last rebuild go only after Quit has
    // been written.
    MenuWriter menu(target);
    // Without a cloud service there is nothing to sign in to: the menu is the working one.
    const bool working = state.signedIn || !state.cloudService;
    addNote(menu, QStringLiteral("status"), QStringLiteral("Voxmire · ") + statusWord(state));
    if (working && state.needsModel)
        addItem(menu, QStringLiteral("Download the model…"), actions,
                &StatusMenuActions::showModelDownload);
    if (working && state.updateFeed)
        addUpdateLine(menu, state, actions);
    // Shown signed in or not, so permissions can be settled before the first sign-in.
    addPermissionWarnings(menu, state, actions);
    addSeparator(menu);
    if (working)
        addSignedInItems(menu, state, actions);
    else
        addItem(menu, QStringLiteral("Sign in to Voxmire…"), actions,
                &StatusMenuActions::showSignIn);
    // After a sign-out this takes the first separator left from the working menu and drops the
    // items before it; finding Settings next drops the rest. Settings, help and Quit keep their
    // actions through the change.
    addSeparator(menu);
    addItem(menu, QStringLiteral("Settings…"), actions, &StatusMenuActions::showSettings,
            QStringLiteral("Ctrl+,"));
    addItem(menu, QStringLiteral("Get help…"), actions, &StatusMenuActions::openSupportEmail);
    addItem(menu, QStringLiteral("Quit Voxmire"), actions, &StatusMenuActions::quit,
            QStringLiteral("Ctrl+Q"));
}

}  // namespace StatusMenu
