#include <gtest/gtest.h>

#include "Devices/RecordingTrigger.h"

namespace {

using Decision = RecordingTrigger::Decision;

const QDateTime t0(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

struct ReleaseCase {
    const char* name;
    int heldMs;
    bool isRecording;
    bool handsFree;
    Decision expected;
    bool latchedAfter;
};

class ReleaseTable : public testing::TestWithParam<ReleaseCase> {};

TEST_P(ReleaseTable, decidesFromHoldTimeRecordingAndHandsFree) {
    const ReleaseCase& c = GetParam();
    RecordingTrigger trigger;
    EXPECT_FALSE(trigger.press(t0, c.isRecording));
    EXPECT_EQ(trigger.release(t0.addMSecs(c.heldMs), c.isRecording, c.handsFree), c.expected);
    EXPECT_EQ(trigger.latched, c.latchedAfter);
    EXPECT_FALSE(trigger.pressedAt.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    RecordingTrigger, ReleaseTable,
    testing::Values(ReleaseCase{"tapLatches", 349, true, true, Decision::keep, true},
                    ReleaseCase{"thresholdFinishes", 350, true, true, Decision::finish, false},
                    ReleaseCase{"shortTapHandsFreeOff", 50, true, false, Decision::finish, false},
                    ReleaseCase{"longHoldHandsFreeOff", 5000, true, false, Decision::finish, false},
                    ReleaseCase{"tapWhileNotRecording", 100, false, true, Decision::finish, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingTrigger, pressThatEndsALatchedTakeKeepsItsRelease) {
    RecordingTrigger trigger;
    trigger.press(t0, true);
    ASSERT_EQ(trigger.release(t0.addMSecs(200), true, true), Decision::keep);

    EXPECT_TRUE(trigger.press(t0.addSecs(10), true));
    EXPECT_FALSE(trigger.latched);
    // However short this press, its release changes nothing: the take ended at the press.
    EXPECT_EQ(trigger.release(t0.addSecs(10).addMSecs(100), true, true), Decision::keep);
    EXPECT_FALSE(trigger.latched);
    EXPECT_FALSE(trigger.pressEndedTake);

    // The next press starts a new take.
    EXPECT_FALSE(trigger.press(t0.addSecs(20), false));
}

TEST(RecordingTrigger, latchLeftWhileNothingRecordsIsDroppedByTheNextPress) {
    RecordingTrigger trigger;
    trigger.press(t0, true);
    trigger.release(t0.addMSecs(100), true, true);
    ASSERT_TRUE(trigger.latched);

    EXPECT_FALSE(trigger.press(t0.addSecs(5), false));
    EXPECT_FALSE(trigger.latched);
    EXPECT_EQ(trigger.release(t0.addSecs(6), true, true), Decision::finish);
}

TEST(RecordingTrigger, releaseWithoutAPressFinishesUnlessLatched) {
    RecordingTrigger trigger;
    EXPECT_EQ(trigger.release(t0, true, true), Decision::finish);
    trigger.latched = true;
    EXPECT_EQ(trigger.release(t0, true, true), Decision::keep);
    EXPECT_TRUE(trigger.latched);
}

}  // namespace
