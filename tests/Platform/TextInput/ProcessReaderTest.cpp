#include <gtest/gtest.h>

#include <QProcess>

namespace {

// A read of another process that never ends holds up nobody: each wait ends at its deadline
// with nothing left watching the read, and one still under way when the application object
// goes ends then (under the leak checker, a search left suspended fails the probe).
TEST(ProcessReader, WaitsOnReadsThatNeverEndAllEnd) {
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(PROCESS_READER_PROBE), QStringList());
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
}

}  // namespace
