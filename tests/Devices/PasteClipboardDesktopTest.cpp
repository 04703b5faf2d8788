// What a paste leaves on the clipboard of the test desktop, seen from another program: a
// clipboard history watcher and a reader of the clipboard's targets and bytes.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "Platform/TextInput/X11SelectionReader.h"
#include "harness/TestSupport.h"
#include "harness/desktop/ClipboardTool.h"
#include "harness/desktop/DesktopInjection.h"
#include "harness/desktop/TestEditor.h"
#include "harness/fakes/FakeClock.h"

namespace {

using namespace std::chrono_literals;

const QString pasteApp = QStringLiteral("org.example.PasteTarget");
const QString transcript = QStringLiteral("dictated words");

QByteArray dataOf(const PasteboardSnapshot& contents, const QString& type) {
    for (const auto& representation : contents.items.value(0))
        if (representation.type == type)
            return representation.data;
    return {};
}

bool markedSecret(const PasteboardSnapshot& contents) {
    return dataOf(contents, QStringLiteral("x-kde-passwordManagerHint")) == "secret";
}

// How the user's clipboard was filled before the take.
struct Case {
    const char* name;
    std::function<bool(TestEditor&)> copy;
};

const Case cases[] = {
    {"text", [](TestEditor& editor) { return editor.copy(QStringLiteral("the user's words")); }},
    {"html with plain text",
     [](TestEditor& editor) {
         return editor.copyFormats({{QStringLiteral("text/html"), "<p>the <b>user's</b> words</p>"},
                                    {QStringLiteral("text/plain"), "the user's words"}});
     }},
    // Large enough that some of its conversions travel in parts.
    {"image", [](TestEditor& editor) { return editor.copyImage(800, 600); }},
    {"file list",
     [](TestEditor& editor) {
         return editor.copyFormats({{QStringLiteral("text/uri-list"),
                                     "file:///tmp/one.txt\r\nfile:///tmp/two%20b.png\r\n"},
                                    {QStringLiteral("x-special/gnome-copied-files"),
                                     "copy\nfile:///tmp/one.txt\nfile:///tmp/two%20b.png"}});
     }},
};

TEST(PasteClipboardDesktopTest, ATakeLeavesTheClipboardAsItWasAndNothingInItsHistory) {
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakeClock clock;
        DesktopInjection layers{clock};
        ClipboardTool watcher(ClipboardTool::Role::watcher);
        ASSERT_TRUE(watcher.isReady());
        TestEditor editor({QStringLiteral("--app-id"), pasteApp});
        ASSERT_TRUE(editor.isReady());
        ASSERT_TRUE(TestSupport::spinUntil([&] {
            const auto front = layers.workspace.frontmostApplication();
            return front && front->processIdentifier == editor.pid();
        }));

        ASSERT_TRUE(test.copy(editor));
        ASSERT_TRUE(watcher.waitUntilSeen(1));
        const PasteboardSnapshot before = watcher.current();
        ASSERT_FALSE(before.items.value(0).isEmpty());
        // The user's copy is read in the background as it arrives, long before a real take
        // ends; a take right after the copy could find the read under way on a busy desktop.
        ASSERT_TRUE(TestSupport::spinUntil([&] { return layers.pasteboard.snapshot().complete; }));

        ASSERT_TRUE(TestSupport::await(layers.injector.inject(transcript)).ok());
        EXPECT_EQ(editor.waitForText(transcript), transcript);
        ASSERT_TRUE(watcher.waitUntilSeen(2));
        clock.advance(PasteboardPaster::restoreDelay);
        ASSERT_TRUE(watcher.waitUntilSeen(3));

        const QList<PasteboardSnapshot> seen = watcher.seen();
        // The transcript came marked as not to be recorded, and nothing else came but the
        // user's own contents again.
        EXPECT_TRUE(markedSecret(seen[1]));
        EXPECT_EQ(dataOf(seen[1], QStringLiteral("UTF8_STRING")), transcript.toUtf8());
        for (const PasteboardSnapshot& owner : seen) {
            if (!markedSecret(owner)) {
                EXPECT_EQ(owner, before);
            }
        }
        EXPECT_EQ(watcher.current(), before);
    }
}

// An owner of the clipboard that sends far too much, never ends or sends in drops holds no
// take up: the text is pasted at once; the user's contents could not be copied to be put
// back, and the text does not stay on the clipboard either: once the target has read it,
// another program finds the clipboard empty. Reading them took in no more than a snapshot
// may hold.
TEST(PasteClipboardDesktopTest, AClipboardTooLargeOrEndlessHoldsNoTakeUp) {
    using Role = ClipboardTool::Role;
    for (const auto& [name, role] :
         {std::pair{"200 MiB", Role::hugeOwner}, std::pair{"without end", Role::endlessOwner},
          std::pair{"in drops without end", Role::drippingOwner}}) {
        SCOPED_TRACE(name);
        FakeClock clock;
        DesktopInjection layers{clock};
        TestEditor editor({QStringLiteral("--app-id"), pasteApp});
        ASSERT_TRUE(editor.isReady());
        ASSERT_TRUE(TestSupport::spinUntil([&] {
            const auto front = layers.workspace.frontmostApplication();
            return front && front->processIdentifier == editor.pid();
        }));
        const qint64 before = layers.pasteboard.changeCount();
        ClipboardTool owner(role);
        ASSERT_TRUE(owner.isReady());
        ASSERT_TRUE(
            TestSupport::spinUntil([&] { return layers.pasteboard.changeCount() > before; }));

        QElapsedTimer took;
        took.start();
        ASSERT_TRUE(TestSupport::await(layers.injector.inject(transcript)).ok());
        EXPECT_LT(took.elapsed(), X11Pasteboard::readLimit.count());
        EXPECT_EQ(editor.waitForText(transcript), transcript);
        const qint64 pasted = layers.pasteboard.changeCount();
        clock.advance(PasteboardPaster::restoreDelay + PasteboardPaster::readWaitLimit);
        EXPECT_EQ(layers.pasteboard.changeCount(), pasted + 1);
        EXPECT_EQ(X11SelectionReader().read("CLIPBOARD", 2s), PasteboardSnapshot{});
        EXPECT_LE(owner.sent(), PasteboardSnapshot::largestFormat + 1024 * 1024);
    }
}

}  // namespace
