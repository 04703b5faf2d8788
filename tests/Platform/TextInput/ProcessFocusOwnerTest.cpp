#include <gtest/gtest.h>

#include <QJsonDocument>

#include "Platform/Keys/SwayQuery.h"
#include "Platform/TextInput/ProcessFocusOwner.h"

namespace {

using Kind = FocusOwner::Kind;
using Claimant = ProcessFocusOwner::Claimant;

ProcessIdentity inSandbox(const QString& instance) {
    return {QStringLiteral("bwrap"), instance, QStringLiteral("org.example.App")};
}

// The display server names the window's process: its connections (or those of its sandbox
// instance, through the sandbox's proxy) own the window, and nobody else on the bus counts,
// whatever it reports.
TEST(ProcessFocusOwner, OnlyTheWindowsProcessOrItsSandboxOwnsTheWindow) {
    constexpr qint64 window = 100;
    const ProcessIdentity plain{QStringLiteral("mousepad"), {}, {}};
    const Claimant editor{{QStringLiteral(":1.7"), window}, {}};
    const Claimant editorAgain{{QStringLiteral(":1.8"), window}, {}};
    const Claimant stranger{{QStringLiteral(":1.9"), 200}, {}};
    const Claimant proxy{{QStringLiteral(":1.10"), 300}, inSandbox(QStringLiteral("42"))};
    const Claimant otherSandbox{{QStringLiteral(":1.11"), 400}, inSandbox(QStringLiteral("43"))};
    const Claimant untold{{QStringLiteral(":1.12"), 0}, {}};
    const struct {
        const char* name;
        ProcessIdentity window;
        QList<Claimant> claimants;
        Kind kind;
        QStringList owners;
    } cases[] = {
        {"its connection beside another", plain, {stranger, editor}, Kind::application, {":1.7"}},
        {"both its connections",
         plain,
         {editor, stranger, editorAgain},
         Kind::application,
         {":1.7", ":1.8"}},
        {"no connection of its process", plain, {stranger}, Kind::offBus, {}},
        {"an empty bus", plain, {}, Kind::offBus, {}},
        {"its sandbox's proxy",
         inSandbox(QStringLiteral("42")),
         {stranger, proxy},
         Kind::application,
         {":1.10"}},
        {"another sandbox's proxy",
         inSandbox(QStringLiteral("42")),
         {otherSandbox},
         Kind::offBus,
         {}},
        // Outside a sandbox the instance is empty, and no two empty ones are the same.
        {"a proxy beside a window outside any sandbox",
         plain,
         {{{QStringLiteral(":1.13"), 500}, {QStringLiteral("x"), {}, {}}}},
         Kind::offBus,
         {}},
        {"a connection whose process is untold", plain, {editor, untold}, Kind::unknown, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FocusOwner owner = ProcessFocusOwner::judge(window, c.window, c.claimants);
        EXPECT_EQ(owner.kind, c.kind);
        EXPECT_EQ(owner.services, c.owners);
        EXPECT_FALSE(owner.frame);
        EXPECT_EQ(owner.detail.isEmpty(), c.kind == Kind::application);
    }
}

TEST(ProcessFocusOwner, SandboxInfoNamesTheInstanceAndTheApplication) {
    const ProcessIdentity identity = ProcessIdentity::fromSandboxInfo(
        "[Application]\nname=org.example.App\nruntime=runtime/x\n\n[Instance]\n"
        "instance-id = 1234\nname=org.example.Other\n[Context]\ninstance-id=999\n");
    EXPECT_EQ(identity.sandboxInstance, "1234");
    EXPECT_EQ(identity.sandboxApplication, "org.example.App");
    EXPECT_EQ(identity.program(), "org.example.App");
    EXPECT_TRUE(ProcessIdentity::fromSandboxInfo("not a key file").sandboxInstance.isEmpty());
    // This process runs in no sandbox, and is known by its executable.
    const ProcessIdentity own = ProcessIdentity::of(QCoreApplication::applicationPid());
    EXPECT_TRUE(own.sandboxInstance.isEmpty());
    EXPECT_EQ(own.program(), "desktop_layer_tests");
}

// Sway's focused view carries its client's process; a focused workspace has none.
TEST(ProcessFocusOwner, SwayNamesTheFocusedViewsProcess) {
    const auto tree = [](const char* json) { return QJsonDocument::fromJson(json).object(); };
    EXPECT_EQ(SwayQuery::focusedProcessIn(tree(R"({"focused":false,"nodes":[
        {"focused":false,"nodes":[{"focused":false,"pid":7,"nodes":[]}],
         "floating_nodes":[{"focused":true,"pid":9,"nodes":[]}]}]})")),
              9);
    EXPECT_EQ(SwayQuery::focusedProcessIn(tree(R"({"nodes":[{"focused":true,"nodes":[]}]})")), 0);
}

}  // namespace
