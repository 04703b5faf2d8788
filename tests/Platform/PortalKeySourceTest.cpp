#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QList>

#include "Platform/PortalKeySource.h"
#include "Platform/SessionProbe.h"
#include "support/FakeShortcutsPortal.h"
#include "support/TestSupport.h"

namespace {

using Key = KeySource::Key;
using Edge = KeySource::Edge;
using TestSupport::spinUntil;

const QString dictationKey = QString::fromLatin1(PortalKeySource::shortcutId);

// The real portal frontend on the test desktop's bus, with the fake backend behind it.
struct PortalFixture : testing::Test {
    FakeShortcutsPortal portal;
    PortalKeySource source{QDBusConnection::sessionBus()};
    QList<Edge> edges;

    void SetUp() override {
        ASSERT_TRUE(portal.isReady());
        QObject::connect(&source, &KeySource::keyChanged, [this](Key key, bool down) {
            edges.append({key, down});
        });
        ASSERT_TRUE(source.install()) << source.failureReason().toStdString();
        ASSERT_TRUE(portal.waitForBound(dictationKey));
    }
};

TEST_F(PortalFixture, theShortcutHeldAndLetGoIsTheKeyDownThenUp) {
    ASSERT_TRUE(portal.activate(dictationKey));
    ASSERT_TRUE(spinUntil([&] { return edges.size() == 2; }));
    EXPECT_EQ(source.liveKeys(), (KeySource::KeySet{Key::rightAlt, Key::leftControl}));
    ASSERT_TRUE(portal.deactivate(dictationKey));
    ASSERT_TRUE(spinUntil([&] { return edges.size() == 4; }));
    EXPECT_EQ(edges, (QList<Edge>{{Key::rightAlt, true},
                                  {Key::leftControl, true},
                                  {Key::rightAlt, false},
                                  {Key::leftControl, false}}));
    EXPECT_TRUE(source.isEnabled());
}

TEST_F(PortalFixture, uninstallingClosesTheSessionAndLetsGoOfTheShortcut) {
    source.uninstall();
    EXPECT_FALSE(source.isEnabled());
    EXPECT_TRUE(spinUntil([&] { return portal.bound().isEmpty(); }));
    ASSERT_TRUE(portal.activate(dictationKey));
    spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(edges.isEmpty());
}

// The portal's name on the bus is not enough: its backend must offer global shortcuts.
TEST(PortalKeySourceOffer, theProbeSeesTheShortcutsOnlyWhenThePortalsBackendOffersThem) {
    for (const bool withBackend : {true, false}) {
        FakeShortcutsPortal portal(withBackend);
        ASSERT_TRUE(portal.isReady());
        const SessionSnapshot session = TestSupport::await(SessionProbe::read());
        EXPECT_TRUE(session.busNames.contains(PortalKeySource::service));
        EXPECT_EQ(session.globalShortcutsPortal, withBackend);
    }
}

}  // namespace
