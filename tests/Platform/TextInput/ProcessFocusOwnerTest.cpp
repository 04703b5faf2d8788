#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>
#include <QJsonDocument>
#include <QProcess>

#include "Platform/Keys/SwayQuery.h"
#include "Platform/TextInput/ProcessFocusOwner.h"

namespace {

using Kind = FocusOwner::Kind;
using Claimant = ProcessFocusOwner::Claimant;

constexpr qint64 started = 5000;

ProcessIdentity seen(const QString& executable, const QString& instance = {},
                     ProcessIdentity::Seen how = ProcessIdentity::Seen::known) {
    ProcessIdentity identity{executable, instance, {}, started, how};
    if (!instance.isEmpty())
        identity.sandboxApplication = QStringLiteral("org.example.App");
    return identity;
}

// The display server names the window's process: its connections (or those of its sandbox
// instance, through the sandbox's proxy) own the window, and nobody else on the bus counts,
// whatever it reports. A connection counts only for the process that made it, and a process
// that cannot be looked at where it might be the owner makes the owner unknown.
TEST(ProcessFocusOwner, OnlyTheWindowsProcessOrItsSandboxOwnsTheWindow) {
    using Seen = ProcessIdentity::Seen;
    constexpr qint64 window = 100;
    const ProcessIdentity plain = seen(QStringLiteral("mousepad"));
    const ProcessIdentity sandboxed = seen(QStringLiteral("bwrap"), QStringLiteral("42"));
    const ProcessIdentity none;
    const Claimant editor{{QStringLiteral(":1.7"), window, started}, plain};
    const Claimant editorAgain{{QStringLiteral(":1.8"), window, started}, plain};
    const Claimant stranger{{QStringLiteral(":1.9"), 200, started}, seen(QStringLiteral("gedit"))};
    const Claimant proxy{{QStringLiteral(":1.10"), 300, started}, sandboxed};
    const Claimant otherSandbox{{QStringLiteral(":1.11"), 400, started},
                                seen(QStringLiteral("bwrap"), QStringLiteral("43"))};
    const Claimant untold{{QStringLiteral(":1.12"), 0, 0}, none};
    // Made by an earlier process of the window's id, which has ended.
    const Claimant madeByTheEnded{{QStringLiteral(":1.13"), window, 0}, plain};
    const Claimant madeByAnEarlier{{QStringLiteral(":1.14"), window, started - 1}, plain};
    const Claimant proxyUnseen{{QStringLiteral(":1.15"), 300, started},
                               seen({}, {}, Seen::unknown)};
    const Claimant strangerEnded{{QStringLiteral(":1.16"), 500, started},
                                 seen({}, {}, Seen::ended)};
    const Claimant proxyReplaced{{QStringLiteral(":1.17"), 300, started - 1}, sandboxed};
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
        {"its sandbox's proxy", sandboxed, {stranger, proxy}, Kind::application, {":1.10"}},
        {"another sandbox's proxy", sandboxed, {otherSandbox}, Kind::offBus, {}},
        // Outside a sandbox the instance is empty, and no two empty ones are the same.
        {"a proxy beside a window outside any sandbox",
         plain,
         {{{QStringLiteral(":1.18"), 500, started}, seen(QStringLiteral("x"))}},
         Kind::offBus,
         {}},
        {"a connection whose process is untold", plain, {editor, untold}, Kind::unknown, {}},
        {"a connection whose maker has ended", plain, {madeByTheEnded}, Kind::offBus, {}},
        {"a connection made by an earlier process of its id",
         plain,
         {madeByAnEarlier, editor},
         Kind::application,
         {":1.7"}},
        {"a window that could not be looked at",
         seen({}, {}, Seen::unknown),
         {editor},
         Kind::unknown,
         {}},
        {"a window whose process has ended",
         seen({}, {}, Seen::ended),
         {editor},
         Kind::unknown,
         {}},
        {"a process beside a sandbox that could not be looked at",
         sandboxed,
         {proxy, proxyUnseen},
         Kind::unknown,
         {}},
        {"the same beside a window outside any sandbox",
         plain,
         {editor, proxyUnseen},
         Kind::application,
         {":1.7"}},
        {"a stranger that ended beside a sandbox", sandboxed, {strangerEnded}, Kind::offBus, {}},
        {"a proxy's id taken by another process", sandboxed, {proxyReplaced}, Kind::offBus, {}},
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
    const qint64 own = QCoreApplication::applicationPid();
    const ProcessIdentity ours = ProcessIdentity::of(own);
    EXPECT_EQ(ours.seen, ProcessIdentity::Seen::known);
    EXPECT_TRUE(ours.sandboxInstance.isEmpty());
    EXPECT_EQ(ours.program(), "desktop_layer_tests");
    EXPECT_EQ(ours.started, ProcessIdentity::startOf(own));
    EXPECT_LE(ours.started, ProcessIdentity::ticksSinceBoot());
}

// A process id names a process only while it lives: the bus daemon's handle on a connection's
// process tells when it has ended; without one, a process that started after the connection
// was seen did not make it.
TEST(ProcessFocusOwner, AConnectionsProcessIsTheOneThatMadeIt) {
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    const qint64 pid = child.processId();
    const qint64 started = ProcessIdentity::startOf(pid);
    ASSERT_GT(started, 0);
    const int handle = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    ASSERT_GE(handle, 0);
    EXPECT_EQ(ProcessIdentity::processOfHandle(handle), pid);
    EXPECT_EQ(ProcessIdentity::startOfMaker(pid, handle, 0), started);
    EXPECT_EQ(ProcessIdentity::startOfMaker(pid, -1, started), started);
    EXPECT_EQ(ProcessIdentity::startOfMaker(pid, -1, started - 1), 0);
    child.kill();
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(ProcessIdentity::processOfHandle(handle), 0);
    EXPECT_EQ(ProcessIdentity::startOfMaker(pid, handle, ProcessIdentity::ticksSinceBoot()), 0);
    EXPECT_EQ(ProcessIdentity::of(pid).seen, ProcessIdentity::Seen::ended);
    ::close(handle);
}

// Sway's focused view carries its client's process and its application's id (an X11 window's
// class); a focused workspace has neither.
TEST(ProcessFocusOwner, SwayNamesTheFocusedViewsProcessAndApplication) {
    const auto tree = [](const char* json) { return QJsonDocument::fromJson(json).object(); };
    const SwayQuery::View native = SwayQuery::focusedViewIn(tree(R"({"focused":false,"nodes":[
        {"focused":false,"nodes":[{"focused":false,"pid":7,"app_id":"other","nodes":[]}],
         "floating_nodes":[{"focused":true,"pid":9,"app_id":"voxmire-web-page","nodes":[]}]}]})"));
    EXPECT_EQ(native.process, 9);
    EXPECT_EQ(native.appId, QStringLiteral("voxmire-web-page"));
    const SwayQuery::View x11 = SwayQuery::focusedViewIn(tree(R"({"nodes":[{"focused":true,
        "pid":5,"app_id":null,"window_properties":{"class":"XTerm"},"nodes":[]}]})"));
    EXPECT_EQ(x11.process, 5);
    EXPECT_EQ(x11.appId, QStringLiteral("XTerm"));
    EXPECT_EQ(SwayQuery::focusedViewIn(tree(R"({"nodes":[{"focused":true,"nodes":[]}]})")).process,
              0);
}

}  // namespace
