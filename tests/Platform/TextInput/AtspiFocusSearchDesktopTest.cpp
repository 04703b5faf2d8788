// The search for the focus inside a page that a window embeds from a connection of its own, on
// the test desktop's accessibility bus, against a stand-in window whose shape and speed each
// case sets: a password field is found, or the focus is unknown; it is never judged "not a
// password" without having been seen.

#include <gtest/gtest.h>

#include "Platform/TextInput/AtspiBus.h"
#include "Platform/TextInput/AtspiFocusSearch.h"
#include "harness/TestSupport.h"
#include "harness/desktop/EmbeddingWindow.h"

namespace {

using namespace std::chrono_literals;
using Shape = EmbeddingWindow::Shape;
using PasswordCheck = FocusLookup::PasswordCheck;

FocusLookup searchOwnerOf(const EmbeddingWindow& window) {
    const QString name = AtspiBus::uniqueConnectionName(QStringLiteral("search"));
    const std::shared_ptr<AtspiBus> bus = TestSupport::await(AtspiBus::open(name));
    EXPECT_TRUE(bus);
    if (!bus)
        return {};
    const FocusOwner owner{
        FocusOwner::Kind::application, {window.service()}, window.frame(), {}, {}};
    const FocusLookup lookup =
        TestSupport::await(AtspiFocusSearch::inOwner(bus, owner, Accessibility::Detail::role));
    QDBusConnection::disconnectFromBus(name);
    return lookup;
}

struct Case {
    const char* name;
    int socketDepth;
    int rowsBefore;
    std::chrono::milliseconds replyDelay;
    bool childrenError;
    int focusDepth;
    // Found and judged a password; else it may also be unknown, never "not a password".
    bool mustFind;
};

TEST(AtspiFocusSearchDesktopTest, APagesPasswordFieldIsFoundOrTheFocusIsUnknown) {
    const Case cases[] = {
        {"a page near the top", 2, 0, 0ms, false, 3, true},
        {"a socket 8 deep, replies in 60 ms", 8, 0, 60ms, false, 3, true},
        {"a socket 8 deep, replies in 150 ms", 8, 0, 150ms, false, 3, false},
        {"a socket 12 deep, replies in 100 ms", 12, 0, 100ms, false, 3, false},
        {"496 rows before the page", 2, 496, 0ms, false, 3, true},
        {"497 rows before the page", 2, 497, 0ms, false, 3, true},
        {"2000 rows before the page, replies in 20 ms", 2, 2000, 20ms, false, 3, true},
        {"an error listing the socket's parent", 4, 0, 0ms, true, 3, false},
        {"a field 8 focused levels down", 2, 0, 0ms, false, 8, true},
        {"a field 9 focused levels down", 2, 0, 0ms, false, 9, false},
        {"a field 14 focused levels down", 2, 0, 0ms, false, 14, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape;
        shape.socketDepth = c.socketDepth;
        shape.rowsBefore = c.rowsBefore;
        shape.replyDelay = c.replyDelay;
        if (c.childrenError)
            shape.childrenError = QStringLiteral("org.freedesktop.DBus.Error.Failed");
        shape.focusDepth = c.focusDepth;
        const EmbeddingWindow window(shape);
        ASSERT_TRUE(window.isReady());
        const FocusLookup lookup = searchOwnerOf(window);
        EXPECT_NE(lookup.passwordCheck(), PasswordCheck::notPassword)
            << lookup.detail.toStdString();
        if (c.mustFind) {
            EXPECT_EQ(lookup.passwordCheck(), PasswordCheck::password)
                << lookup.detail.toStdString();
        }
    }
}

// The same search lets the takes through that no password field is behind: a page's focused
// entry, and a window that embeds nothing and shows no focus (a canvas that draws its text).
TEST(AtspiFocusSearchDesktopTest, AnEntryOrAWindowWithoutPageIsNoPassword) {
    Shape entryShape;
    entryShape.socketDepth = 4;
    entryShape.passwordField = false;
    const EmbeddingWindow entry(entryShape);
    const FocusLookup inEntry = searchOwnerOf(entry);
    EXPECT_EQ(inEntry.outcome, FocusLookup::Outcome::found) << inEntry.detail.toStdString();
    EXPECT_EQ(inEntry.element.role, QStringLiteral("entry"));
    EXPECT_FALSE(inEntry.element.isPassword);

    Shape canvasShape;
    canvasShape.socketDepth = 3;
    canvasShape.rowsBefore = 20;
    canvasShape.embedsPage = false;
    const EmbeddingWindow canvas(canvasShape);
    const FocusLookup onCanvas = searchOwnerOf(canvas);
    EXPECT_EQ(onCanvas.outcome, FocusLookup::Outcome::offBus) << onCanvas.detail.toStdString();
}

}  // namespace
