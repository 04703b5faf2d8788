#include <gtest/gtest.h>

#include "harness/TestSupport.h"

using namespace std::chrono_literals;

// A check may act, as pressing a button does: it runs once an attempt and not again once it
// held.
TEST(SpinUntil, CallsTheCheckOnceAnAttemptAndStopsWhenItHolds) {
    int calls = 0;
    EXPECT_TRUE(TestSupport::spinUntil([&] { return ++calls == 3; }));
    EXPECT_EQ(calls, 3);

    calls = 0;
    EXPECT_FALSE(TestSupport::spinUntil(
        [&] {
            ++calls;
            return false;
        },
        30ms));
    EXPECT_GT(calls, 1);
}
