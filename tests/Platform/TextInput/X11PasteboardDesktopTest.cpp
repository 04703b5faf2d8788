// The X11 clipboard layer in the test desktop, with the clipboard manager played by
// another program.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <memory>

#include "Platform/TextInput/X11Pasteboard.h"
#include "Platform/TextInput/X11SelectionReader.h"
#include "harness/TestSupport.h"
#include "harness/desktop/ClipboardTool.h"
#include "harness/desktop/TestEditor.h"

namespace {

using namespace std::chrono_literals;
using Role = ClipboardTool::Role;

// What a reader may have been sent beyond a snapshot's bounds: the part that overran them,
// and one more.
constexpr qint64 overrun = 1024 * 1024;

// Another program fills the clipboard; we take it over with the very same contents, as a
// paste's restore does.
void ownTheUsersContents(X11Pasteboard& pasteboard, TestEditor& editor) {
    const qint64 before = pasteboard.changeCount();
    ASSERT_TRUE(editor.copyFormats({{QStringLiteral("text/html"), "<i>kept</i> words"},
                                    {QStringLiteral("text/plain"), "kept words"}}));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return pasteboard.changeCount() > before; }));
    PasteboardSnapshot users;
    ASSERT_TRUE(TestSupport::spinUntil([&] { return (users = pasteboard.snapshot()).complete; }));
    pasteboard.restore(users);
}

TEST(X11PasteboardDesktopTest, QuittingHandsTheClipboardToTheClipboardManager) {
    ClipboardTool manager(Role::manager);
    ASSERT_TRUE(manager.isReady());
    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    auto pasteboard = std::make_unique<X11Pasteboard>();
    ASSERT_NO_FATAL_FAILURE(ownTheUsersContents(*pasteboard, editor));
    const PasteboardSnapshot users = manager.current();
    ASSERT_FALSE(users.items.value(0).isEmpty());

    EXPECT_TRUE(pasteboard->handOverToClipboardManager());
    pasteboard.reset();
    EXPECT_EQ(manager.current(), users);
    EXPECT_EQ(manager.saves(), 1);
}

// Asked for in one MULTIPLE request, large targets travel in parts side by side; each of
// them comes whole.
TEST(X11PasteboardDesktopTest, TheClipboardManagerGetsLargeTargetsAskedForTogether) {
    ClipboardTool manager(Role::manager);
    ASSERT_TRUE(manager.isReady());
    auto pasteboard = std::make_unique<X11Pasteboard>();
    const PasteboardSnapshot large{.items = {{
                                       {.type = QStringLiteral("TARGETS")},
                                       {.type = QStringLiteral("TIMESTAMP")},
                                       {.type = QStringLiteral("MULTIPLE")},
                                       {.type = QStringLiteral("text/html"),
                                        .data = QByteArray(1024 * 1024, 'h'),
                                        .encoding = QStringLiteral("text/html")},
                                       {.type = QStringLiteral("UTF8_STRING"),
                                        .data = QByteArray(1024 * 1024, 'u'),
                                        .encoding = QStringLiteral("UTF8_STRING")},
                                   }}};
    pasteboard->restore(large);

    EXPECT_TRUE(pasteboard->handOverToClipboardManager());
    pasteboard.reset();
    EXPECT_EQ(manager.current(), large);
}

// An owner that sends far too much, without end, or in drops: the read ends within its time
// and takes in no more than a snapshot may hold; the snapshot says it is not the whole.
TEST(X11PasteboardDesktopTest, AReadEndsAtItsBoundsWhateverTheOwnerSends) {
    constexpr auto limit = 2s;
    for (const auto& [name, role] :
         {std::pair{"200 MiB", Role::hugeOwner}, std::pair{"without end", Role::endlessOwner},
          std::pair{"in drops without end", Role::drippingOwner}}) {
        SCOPED_TRACE(name);
        ClipboardTool owner(role);
        ASSERT_TRUE(owner.isReady());
        QElapsedTimer took;
        took.start();
        const PasteboardSnapshot contents = X11SelectionReader().read("CLIPBOARD", limit);
        EXPECT_LT(took.elapsed(), 2 * std::chrono::milliseconds(limit).count());
        EXPECT_FALSE(contents.complete);
        EXPECT_LE(owner.sent(), PasteboardSnapshot::largestFormat + overrun);
    }
}

// Whether our owner answers a MULTIPLE request for `count` targets, each the text, asked
// from a connection of the test's own.
bool answersMultiple(qsizetype count) {
    XcbConnection x;
    const xcb_atom_t list = x.atom("_TEST_MULTIPLE");
    std::vector<xcb_atom_t> pairs;
    for (qsizetype i = 0; i < count; ++i)
        pairs.insert(pairs.end(), {x.atom("UTF8_STRING"), x.atom("_TEST_TARGET")});
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, x.window(), list, x.atom("ATOM_PAIR"), 32,
                        uint32_t(pairs.size()), pairs.data());
    xcb_convert_selection(x.get(), x.window(), x.atom("CLIPBOARD"), x.atom("MULTIPLE"), list,
                          XCB_CURRENT_TIME);
    const auto answer = x.waitFor(
        [](const xcb_generic_event_t& event) {
            return XcbConnection::eventType(event) == XCB_SELECTION_NOTIFY;
        },
        std::chrono::steady_clock::now() + 5s);
    return answer &&
           reinterpret_cast<const xcb_selection_notify_event_t*>(answer.get())->property == list;
}

// A requestor's list of targets is read only up to a bound, as our own reads are.
TEST(X11PasteboardDesktopTest, AMultipleRequestBeyondItsBoundIsRefusedUnread) {
    X11Pasteboard pasteboard;
    pasteboard.setText(QStringLiteral("offered"));
    EXPECT_TRUE(answersMultiple(3));
    EXPECT_TRUE(answersMultiple(X11SelectionOwner::largestMultiple));
    EXPECT_FALSE(answersMultiple(X11SelectionOwner::largestMultiple + 1));
}

// A read held up by an owner that sends in drops does not hold up our end.
TEST(X11PasteboardDesktopTest, GoingAbandonsAReadInFlight) {
    auto pasteboard = std::make_unique<X11Pasteboard>();
    ClipboardTool owner(Role::drippingOwner);
    ASSERT_TRUE(owner.isReady());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return owner.sent() > 0; }));
    QElapsedTimer took;
    took.start();
    pasteboard.reset();
    EXPECT_LT(took.elapsed(), X11Pasteboard::readLimit.count() / 2);
}

TEST(X11PasteboardDesktopTest, WithoutAClipboardManagerQuittingGoesOnAtOnce) {
    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    X11Pasteboard pasteboard;
    ASSERT_NO_FATAL_FAILURE(ownTheUsersContents(pasteboard, editor));
    EXPECT_FALSE(pasteboard.handOverToClipboardManager());
}

}  // namespace
