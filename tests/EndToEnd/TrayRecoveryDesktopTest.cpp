// What failed takes left behind, used from the tray menu as a tray host drives it over
// com.canonical.dbusmenu: each store's submenu and each entry's submenu open as the pointer
// reaches them, the items keep their ids while they do, and every action does its work.

#include <gtest/gtest.h>
#include <QClipboard>
#include <QDBusConnection>
#include <QGuiApplication>
#include <functional>

#include "DictationEndToEnd.h"
#include "Platform/UserDefaults.h"
#include "Settings/SettingsStore.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/RecoveryStore.h"
#include "Support/Clock.h"
#include "harness/TestSupport.h"
#include "harness/desktop/FakeStatusNotifierWatcher.h"
#include "harness/desktop/TestEditor.h"
#include "harness/desktop/TrayMenuDriver.h"

using TestSupport::spinUntil;
using TrayMenuDriver::MenuNode;

namespace {

const QString kRecovered = QStringLiteral("Recover lost dictation");
const QString kSavedAudio = QStringLiteral("Retry failed audio");
const QString kKeptText = QStringLiteral("Words the focus change left behind.");
const QString kDiscardedText = QStringLiteral("Words nobody needs any more.");
// The saved takes, told apart in the menu by the application they were meant for.
const QString kRetriedTake = QStringLiteral("Retried Editor");
const QString kDiscardedTake = QStringLiteral("Discarded Editor");
const QString kReadAgain = QStringLiteral("Read again from the saved audio.");

// Two recovered dictations and two saved takes, as failed takes of a minute ago leave them.
void seedStores(const QString& wav) {
    Clock& clock = Clock::system();
    const QDateTime minuteAgo = clock.now().addSecs(-60);
    RecoveryStore recovered(appDataDirectory(), UserDefaults::standard(), clock,
                            [] { return SettingsStore::shared().recoveryRetention(); });
    for (const QString& text : {kDiscardedText, kKeptText})
        ASSERT_TRUE(recovered.record(text, QStringLiteral("Editor"),
                                     QStringLiteral("org.example.editor"),
                                     RecoveryStore::Reason::focusChanged, std::nullopt, minuteAgo));
    AudioRecoveryStore saved(appDataDirectory(), UserDefaults::standard(), clock);
    for (const QString& app : {kDiscardedTake, kRetriedTake})
        ASSERT_TRUE(TestSupport::await(saved.add(wav, SettingsTypes::TranscriptionMode::cloud, 2,
                                                 app, QStringLiteral("org.example.editor"),
                                                 QStringLiteral("network offline"), minuteAgo)));
}

QString clipboardText() {
    return QGuiApplication::clipboard()->text();
}

class TrayRecovery : public DictationEndToEnd {
protected:
    const QDBusConnection bus = QDBusConnection::sessionBus();
    FakeStatusNotifierWatcher watcher{bus};
    QString item;
    QString menu;

    MenuNode layout(int parent = 0) const {
        return TrayMenuDriver::layout(bus, item, menu, parent);
    }
};

// One action on one entry: the store's submenu, the entry's submenu (by a part of its label),
// the item clicked, what the click did once it is done, and whether the entry is gone then.
struct EntryAction {
    QString store;
    QString entry;
    QString action;
    std::function<bool()> done;
    bool entryLeaves;
};

TEST_F(TrayRecovery, EveryEntrySubmenuOpensAndEachOfItsActionsWorks) {
    ASSERT_TRUE(watcher.registered());
    ASSERT_NO_FATAL_FAILURE(seedStores(speech));
    backend.script(QStringLiteral("transcribe-audio"), transcript(kReadAgain));
    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    auto app = startApp();
    ASSERT_TRUE(spinUntil([&] { return !watcher.items().isEmpty(); }, kTimeout));
    item = watcher.items().first();
    menu = TrayMenuDriver::menuPath(bus, item);
    ASSERT_TRUE(spinUntil(
        [&] {
            const MenuNode root = layout();
            return root.shows(kKeptText) && root.shows(kDiscardedText) &&
                   root.shows(kRetriedTake) && root.shows(kDiscardedTake);
        },
        kTimeout))
        << app->log().toStdString();

    const std::vector<EntryAction> actions = {
        {kRecovered, kKeptText, QStringLiteral("Copy"), [] { return clipboardText() == kKeptText; },
         false},
        {kRecovered, kKeptText, QStringLiteral("Insert at cursor"),
         [&] { return editor.text() == kKeptText; }, true},
        {kRecovered, kDiscardedText, QStringLiteral("Discard this"),
         [] { return !storeHolds(QStringLiteral("recovery.json"), "text", kDiscardedText); }, true},
        {kSavedAudio, kRetriedTake, QStringLiteral("Retry transcribe & copy"),
         [] { return clipboardText() == kReadAgain; }, true},
        {kSavedAudio, kDiscardedTake, QStringLiteral("Discard this"),
         [] {
             return !storeHolds(QStringLiteral("audio-recovery-index.json"), "intendedAppName",
                                kDiscardedTake);
         },
         true},
    };
    for (const EntryAction& a : actions) {
        const std::string label = (a.entry + QStringLiteral(" → ") + a.action).toStdString();
        // The pointer opens the menu, the store's submenu, then the entry's: every item keeps
        // its id while they open.
        const QList<int> ids = layout().ids();
        TrayMenuDriver::openSubmenu(bus, item, menu, 0);
        const MenuNode root = layout();
        const MenuNode* store = root.child(a.store);
        ASSERT_TRUE(store) << label;
        TrayMenuDriver::openSubmenu(bus, item, menu, store->id);
        const MenuNode entries = layout(store->id);
        const MenuNode* entry = entries.child(a.entry);
        ASSERT_TRUE(entry) << label;
        TrayMenuDriver::openSubmenu(bus, item, menu, entry->id);
        EXPECT_EQ(layout().ids(), ids) << label;
        const MenuNode opened = layout(entry->id);
        const MenuNode* action = opened.child(a.action);
        ASSERT_TRUE(action) << label << " in " << opened.label.toStdString();
        EXPECT_TRUE(action->enabled) << label;

        TrayMenuDriver::clickMenuItem(bus, item, menu, action->id);
        EXPECT_TRUE(spinUntil(a.done, kTimeout)) << label << app->log().toStdString();
        if (a.entryLeaves)
            EXPECT_TRUE(spinUntil([&] { return !layout().shows(a.entry); }, kTimeout)) << label;
        else
            EXPECT_TRUE(layout().shows(a.entry)) << label;
    }
    EXPECT_FALSE(layout().child(kSavedAudio));
    EXPECT_TRUE(storeFile(QStringLiteral("recovery.json")).isEmpty());
    EXPECT_TRUE(storeFile(QStringLiteral("audio-recovery-index.json")).isEmpty());
}

}  // namespace
