// Sign-in pages on sway, with Firefox ESR and a WebKitGTK view as native Wayland clients.

#include "Devices/BrowserTakes.h"
#include "harness/desktop/WaylandInjection.h"

namespace {

class TextInjectorBrowsersWaylandTest : public BrowserTakes {
protected:
    TextInjector& injector() override { return layers.injector; }
    Workspace& workspace() override { return layers.workspace; }
    Accessibility& accessibility() override { return layers.accessibility; }
    Pasteboard& pasteboard() override { return layers.pasteboard; }
    bool wayland() const override { return true; }

    WaylandInjection layers{true};
};

TEST_P(TextInjectorBrowsersWaylandTest, APagesPasswordInputGetsNoTake) {
    expectThePasswordInputGetsNoTake();
}

TEST_P(TextInjectorBrowsersWaylandTest, APagesTextareaGetsEveryTake) {
    expectTheTextareaGetsEveryTake();
}

INSTANTIATE_TEST_SUITE_P(Browsers, TextInjectorBrowsersWaylandTest, VOXMIRE_BROWSER_ENGINES);

// The WebKitGTK window's page answers from a process of its own, which may hang alone.
using WebPageStoppedWaylandTest = TextInjectorBrowsersWaylandTest;

TEST_P(WebPageStoppedWaylandTest, APageThatDoesNotAnswerGetsNoTake) {
    expectAStoppedPageGetsNoTake();
}

INSTANTIATE_TEST_SUITE_P(WebKitGtk, WebPageStoppedWaylandTest,
                         ::testing::Values(WebBrowser::Engine::webKitGtk));

}  // namespace
