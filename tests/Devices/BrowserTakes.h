#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Devices/TextInjector.h"
#include "harness/desktop/SignInPage.h"
#include "harness/desktop/WebBrowser.h"
#include "harness/desktop/WindowSwitcher.h"

// Takes into a sign-in page in a browser, as the dictation key makes them, on the layers of
// one kind of session: its password input gets none, its textarea every one.
class BrowserTakes : public ::testing::TestWithParam<WebBrowser::Engine> {
protected:
    virtual TextInjector& injector() = 0;
    virtual Workspace& workspace() = 0;
    virtual Accessibility& accessibility() = 0;
    virtual Pasteboard& pasteboard() = 0;
    virtual bool wayland() const = 0;

    // Takes with the page's password input focused, each started as soon as the page says
    // the field has the focus again after the user came back to its window: each refused,
    // nothing in the field or on the clipboard.
    void expectThePasswordInputGetsNoTake();
    // The same into the page's textarea: each arrives once, and no take takes the focus away.
    void expectTheTextareaGetsEveryTake();
    // A take while the WebKitGTK window's page does not answer: the field cannot be checked,
    // so nothing is typed, and nothing put on the clipboard.
    void expectAStoppedPageGetsNoTake();

private:
    std::unique_ptr<WebBrowser> open(SignInPage::Field field);
    // Goes to another window and back to the browser's, and waits until the page says the
    // field has the focus again.
    bool returnTo(SignInPage::Field field, WindowSwitcher& switcher);
    // The browser's window is frontmost, as the accessibility bus tells it.
    bool browserIsFrontmost();
    Result<void, TextInjector::InjectError> take(const QString& text);

    SignInPage page_;
};

// The browsers of the tests, named for the test's name.
#define VOXMIRE_BROWSER_ENGINES                                                  \
    ::testing::Values(WebBrowser::Engine::firefox, WebBrowser::Engine::chromium, \
                      WebBrowser::Engine::webKitGtk),                            \
        [](const auto& info) { return std::string(WebBrowser::nameOf(info.param)); }
