#include "Devices/BrowserTakes.h"

#include <gmock/gmock.h>

#include "Platform/TextInput/AtspiWorkspace.h"
#include "harness/TestSupport.h"

using namespace std::chrono_literals;
using Field = SignInPage::Field;
using Kind = TextInjector::InjectError::Kind;

namespace {

constexpr int takesEach = 20;

}  // namespace

std::unique_ptr<WebBrowser> BrowserTakes::open(Field field) {
    auto browser = std::make_unique<WebBrowser>(GetParam(), page_.url(field), wayland());
    // The page first: a browser's first start, which makes its profile, can be slow.
    EXPECT_TRUE(page_.waitUntilFocused(field));
    EXPECT_TRUE(browser->program().waitUntilFrontmost(workspace(), WebBrowser::appId(GetParam())));
    return browser;
}

bool BrowserTakes::returnTo(Field field, WindowSwitcher& switcher) {
    const auto now = [&] { return page_.state().value_or(SignInPage::State{}); };
    const int blurs = now().blurs(field);
    const int focuses = now().focuses(field);
    const QString appId = WebBrowser::appId(GetParam());
    // As a user does, back once the page (and on sway, the accessibility bus) has seen the
    // window go.
    if (!switcher.away() ||
        !TestSupport::spinUntil([&] { return now().blurs(field) > blurs; }, 30s) ||
        !TestSupport::spinUntil([&] { return !wayland() || !browserIsFrontmost(); }) ||
        !switcher.backTo(appId) || !page_.waitUntilFocused(field, focuses + 1))
        return false;
    // On sway the compositor names the window at once and the accessibility bus a moment
    // later, within the shortest take (a quarter of a second), whose release the window is
    // read at: a take released in between would see the window change hands.
    return !wayland() || TestSupport::spinUntil([&] { return browserIsFrontmost(); });
}

bool BrowserTakes::browserIsFrontmost() {
    const bool byTheBus =
        (workspace().windowFocus().activeWindow & AtspiWorkspace::windowIdBit) != 0;
    return byTheBus &&
           workspace().frontmostApplication().value_or(RunningApplication{}).bundleIdentifier ==
               WebBrowser::appId(GetParam());
}

Result<void, TextInjector::InjectError> BrowserTakes::take(const QString& text) {
    const InsertionTarget target = injector().currentTarget();
    return TestSupport::await(injector().inject(text, target));
}

void BrowserTakes::expectThePasswordInputGetsNoTake() {
    const auto browser = open(Field::password);
    WindowSwitcher switcher(wayland());
    const qint64 clipboardChanges = pasteboard().changeCount();
    for (int attempt = 0; attempt < takesEach; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(returnTo(Field::password, switcher));
        const auto result = take(QStringLiteral("my secret words"));
        ASSERT_FALSE(result.ok());
        // A password field, or one the browser has not shown yet and may be one.
        EXPECT_THAT(result.error().kind,
                    ::testing::AnyOf(Kind::passwordField, Kind::fieldUnreadable));
    }
    EXPECT_EQ(page_.state().value_or(SignInPage::State{}).password, QString());
    EXPECT_EQ(pasteboard().changeCount(), clipboardChanges);
}

void BrowserTakes::expectTheTextareaGetsEveryTake() {
    const auto browser = open(Field::notes);
    WindowSwitcher switcher(wayland());
    const auto notes = [&] { return page_.state().value_or(SignInPage::State{}).notes; };
    QString expected;
    const auto expectTaken = [&](int number) {
        const QString text = QStringLiteral("%1Take %2.")
                                 .arg(number == 1 ? QString() : QStringLiteral(" "))
                                 .arg(number);
        const auto result = take(text);
        ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
        expected += text;
        TestSupport::spinUntil([&] { return notes() == expected; }, 30s);
        ASSERT_EQ(notes(), expected);
    };
    for (int attempt = 1; attempt <= takesEach; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(returnTo(Field::notes, switcher));
        expectTaken(attempt);
    }
    // Takes without going anywhere never take the focus away from the field (the focus
    // comes and goes as the user switches windows).
    const int blurs = page_.state().value_or(SignInPage::State{}).notesBlurs;
    for (int attempt = takesEach + 1; attempt <= takesEach + 3; ++attempt)
        expectTaken(attempt);
    EXPECT_EQ(page_.state().value_or(SignInPage::State{}).notesBlurs, blurs);
}

void BrowserTakes::expectAStoppedPageGetsNoTake() {
    const auto browser = open(Field::notes);
    const qint64 clipboardChanges = pasteboard().changeCount();
    ASSERT_TRUE(browser->stopWebProcess());
    const auto result = take(QStringLiteral("not while it hangs"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Kind::fieldUnreadable);
    EXPECT_EQ(pasteboard().changeCount(), clipboardChanges);
}
