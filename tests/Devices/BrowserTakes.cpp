#include "Devices/BrowserTakes.h"

#include "Platform/TextInput/AtspiWorkspace.h"
#include "harness/TestSupport.h"

using namespace std::chrono_literals;
using Field = SignInPage::Field;
using Kind = TextInjector::InjectError::Kind;

std::unique_ptr<WebBrowser> BrowserTakes::open(Field field) {
    auto browser = std::make_unique<WebBrowser>(GetParam(), page_.url(field), wayland());
    // The page first: a browser's first start, which makes its profile, can be slow.
    EXPECT_TRUE(page_.waitUntilFocused(field));
    EXPECT_TRUE(browser->program().waitUntilFrontmost(workspace(), WebBrowser::appId(GetParam())));
    // A browser hands its page to the accessibility bus a moment after the page has it.
    EXPECT_TRUE(TestSupport::spinUntil(
        [&] {
            const FocusLookup lookup = TestSupport::await(accessibility().focusedElement());
            return lookup.outcome == FocusLookup::Outcome::found &&
                   lookup.element.isPassword == (field == Field::password);
        },
        30s));
    // On sway the compositor names the new window at once and the accessibility bus a moment
    // later: a take in between would see the window change hands.
    if (wayland()) {
        EXPECT_TRUE(TestSupport::spinUntil([&] {
            return (workspace().windowFocus().activeWindow & AtspiWorkspace::windowIdBit) != 0;
        }));
    }
    return browser;
}

Result<void, TextInjector::InjectError> BrowserTakes::take(const QString& text) {
    const InsertionTarget target = injector().currentTarget();
    return TestSupport::await(injector().inject(text, target));
}

void BrowserTakes::expectThePasswordInputGetsNoTake() {
    const auto browser = open(Field::password);
    const qint64 clipboardChanges = pasteboard().changeCount();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto result = take(QStringLiteral("my secret words"));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, Kind::passwordField);
    }
    EXPECT_EQ(page_.state().value_or(SignInPage::State{}).password, QString());
    EXPECT_EQ(pasteboard().changeCount(), clipboardChanges);
}

void BrowserTakes::expectTheTextareaGetsEveryTake() {
    const auto browser = open(Field::notes);
    const auto notes = [&] { return page_.state().value_or(SignInPage::State{}).notes; };
    QString expected;
    for (const QString& text : {QStringLiteral("First take."), QStringLiteral(" Second take."),
                                QStringLiteral(" Third take.")}) {
        const auto result = take(text);
        ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
        expected += text;
        TestSupport::spinUntil([&] { return notes() == expected; }, 30s);
        EXPECT_EQ(notes(), expected);
    }
    EXPECT_EQ(page_.state().value_or(SignInPage::State{}).notesBlurs, 0);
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
