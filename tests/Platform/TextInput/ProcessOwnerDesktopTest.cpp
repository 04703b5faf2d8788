#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QThreadPool>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/TextInput/ProcessFocusOwner.h"
#include "Platform/TextInput/ProcessReader.h"
#include "harness/TestSupport.h"
#include "harness/desktop/SandboxInstance.h"
#include "harness/desktop/SilentFile.h"

namespace {

using Kind = FocusOwner::Kind;

// The owner search with the window's process as a test names it.
class NamedProcessOwner : public ProcessFocusOwner {
public:
    qint64 process = 0;

    QCoro::Task<> follow(std::shared_ptr<AtspiBus>) override { co_return; }

protected:
    QCoro::Task<ActiveProcess> activeProcess() override {
        const ActiveProcess active{process, QStringLiteral("no window"), {}};
        co_return active;
    }
};

// A shell command that prints its process id as the desktop sees it (/proc is the desktop's,
// also in a sandbox's process-id namespace), then becomes `then`.
QStringList reporting(const QString& then) {
    return {QStringLiteral("-c"),
            QStringLiteral("read -r pid rest < /proc/self/stat; echo $pid; exec ") + then};
}

// A program of the test, killed at its end.
class Program {
public:
    Program(const QStringList& command, const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(command.first(), command.mid(1));
        if (process_.waitForReadyRead(10000))
            pid_ = process_.readLine().trimmed().toLongLong();
    }
    ~Program() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    qint64 pid() const { return pid_; }

private:
    QProcess process_;
    qint64 pid_ = 0;
};

// A client that stays on the bus whose address is in its environment.
const QString staysOnTheBus = QStringLiteral(
    "gdbus monitor -a \"$AT_SPI_BUS_ADDRESS\" -d org.a11y.atspi.Registry > /dev/null");

QProcessEnvironment onTheBus() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"),
                       SandboxInstance::accessibilityBusAddress());
    return environment;
}

class ProcessOwnerDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = TestSupport::await(AtspiBus::open(name_));
        ASSERT_TRUE(bus_);
    }
    void TearDown() override {
        bus_.reset();
        QDBusConnection::disconnectFromBus(name_);
    }

    FocusOwner find(NamedProcessOwner& owner) { return TestSupport::await(owner.find(bus_)); }
    qsizetype connectionsNow() { return TestSupport::await(bus_->connections()).value.size(); }

    const QString name_ = AtspiBus::uniqueConnectionName(QStringLiteral("owner-test"));
    std::shared_ptr<AtspiBus> bus_;
};

// Clients that come and go between the bus daemon's list and its answer about each one are
// simply not there: the owner of a window whose process stays on the bus is never unknown
// because of them, and their processes are forgotten as they leave.
TEST_F(ProcessOwnerDesktopTest, ConnectionsThatComeAndGoLeaveTheOwnerKnown) {
    const struct {
        const char* name;
        bool sandboxed;
    } cases[] = {{"on the bus itself", false}, {"behind a sandbox's proxy", true}};
    // A name that never was on the bus has left it.
    EXPECT_FALSE(TestSupport::await(bus_->processOf(QStringLiteral(":1.999999"))));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SandboxInstance> instance;
        if (c.sandboxed) {
            instance.emplace(QStringLiteral("org.example.Churn"), QStringLiteral("31337"));
            ASSERT_TRUE(instance->isReady());
        }
        // The window's process runs in the sandbox; the clients that come and go reach the
        // bus the same way, through its proxy.
        const QStringList shell = reporting(staysOnTheBus);
        const QStringList windowCommand = instance
                                              ? QStringList{SandboxInstance::launcher()} +
                                                    instance->launch(QStringLiteral("sh"), shell)
                                              : QStringList{QStringLiteral("sh")} + shell;
        const QProcessEnvironment environment = instance ? instance->environment() : onTheBus();
        const Program window(windowCommand, environment);
        ASSERT_GT(window.pid(), 0);
        NamedProcessOwner owner;
        owner.process = window.pid();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return find(owner).kind == Kind::application; }));

        std::vector<std::unique_ptr<Program>> churners;
        for (int i = 0; i < 4; ++i)
            churners.push_back(std::make_unique<Program>(
                QStringList{QStringLiteral(BUS_CHURNER),
                            environment.value(QStringLiteral("AT_SPI_BUS_ADDRESS"))},
                environment));
        QSet<QString> listed;
        for (int search = 0; search < 30; ++search) {
            const FocusOwner found = find(owner);
            EXPECT_EQ(found.kind, Kind::application) << found.detail.toStdString();
            for (const AtspiBus::Connection& connection :
                 TestSupport::await(bus_->connections()).value)
                listed.insert(connection.service);
        }
        // The searches ran while connections came and went.
        EXPECT_GT(listed.size(), 60);
        churners.clear();
        EXPECT_TRUE(TestSupport::spinUntil([&] {
            return bus_->rememberedProcesses() <= connectionsNow();
        })) << bus_->rememberedProcesses()
            << " remembered, " << connectionsNow() << " there";
    }
}

// A window whose process shows a sandbox description that never answers: its owner is
// unknown within the deadline, each time it is asked, and the read holds up neither another
// window's search nor the shared worker pool (which quitting waits for).
TEST_F(ProcessOwnerDesktopTest, AWindowWhoseSandboxNeverAnswersIsUnknownInTime) {
    const SilentFile silent;
    ASSERT_TRUE(silent.isReady());
    const Program stalled(QStringList{SandboxInstance::launcher()} +
                              SandboxInstance::launchIn(silent.path(), QStringLiteral("sh"),
                                                        reporting(QStringLiteral("sleep 1000"))),
                          QProcessEnvironment::systemEnvironment());
    ASSERT_GT(stalled.pid(), 0);
    const Program other(QStringList{QStringLiteral("sh")} + reporting(staysOnTheBus), onTheBus());
    ASSERT_GT(other.pid(), 0);

    QElapsedTimer took;
    took.start();
    const ProcessIdentity identity = TestSupport::await(ProcessReader::identity(stalled.pid()));
    EXPECT_EQ(identity.seen, ProcessIdentity::Seen::unknown);
    EXPECT_LT(took.elapsed(), ProcessReader::deadline.count() + 1000);

    NamedProcessOwner owner;
    owner.process = stalled.pid();
    for (int search = 0; search < 2; ++search) {
        const FocusOwner found = find(owner);
        EXPECT_EQ(found.kind, Kind::unknown);
        EXPECT_TRUE(found.detail.contains(QStringLiteral("could not be looked at")))
            << found.detail.toStdString();
    }

    owner.process = other.pid();
    EXPECT_TRUE(TestSupport::spinUntil([&] { return find(owner).kind == Kind::application; }));
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
}

}  // namespace
