// Sign-in pages on X11 in the browsers users type most of their passwords into: Firefox ESR,
// whose pages are shown through its own process on the accessibility bus, and a WebKitGTK
// view, whose page lives in a web process of its own that joins the bus itself and is
// embedded in the window's tree.

#include "Devices/BrowserTakes.h"
#include "harness/desktop/DesktopInjection.h"
#include "harness/fakes/FakeClock.h"

namespace {

class TextInjectorBrowsersDesktopTest : public BrowserTakes {
protected:
    TextInjector& injector() override { return layers.injector; }
    Workspace& workspace() override { return layers.workspace; }
    Accessibility& accessibility() override { return layers.accessibility; }
    Pasteboard& pasteboard() override { return layers.pasteboard; }
    bool wayland() const override { return false; }

    FakeClock clock;
    DesktopInjection layers{clock};
};

TEST_P(TextInjectorBrowsersDesktopTest, APagesPasswordInputGetsNoTake) {
    expectThePasswordInputGetsNoTake();
}

TEST_P(TextInjectorBrowsersDesktopTest, APagesTextareaGetsEveryTake) {
    expectTheTextareaGetsEveryTake();
}

INSTANTIATE_TEST_SUITE_P(Browsers, TextInjectorBrowsersDesktopTest, VOXMIRE_BROWSER_ENGINES);

// The WebKitGTK window's page answers from a process of its own, which may hang alone.
using WebPageStoppedDesktopTest = TextInjectorBrowsersDesktopTest;

TEST_P(WebPageStoppedDesktopTest, APageThatDoesNotAnswerGetsNoTake) {
    expectAStoppedPageGetsNoTake();
}

INSTANTIATE_TEST_SUITE_P(WebKitGtk, WebPageStoppedDesktopTest,
                         ::testing::Values(WebBrowser::Engine::webKitGtk));

}  // namespace
