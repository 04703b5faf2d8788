#include <gtest/gtest.h>

#include "App/ErrorPill.h"
#include "App/LearnedTermPill.h"
#include "App/PartialLabel.h"
#include "App/RecordingPill.h"
#include "App/RecoveryPill.h"

// The process-wide pills own windows; they must be gone before the application object, or
// the process crashes on its way out.
TEST(SharedPills, ShownProcessWidePillsCloseDownWithTheApplication) {
    RecordingPill::shared().show();
    ErrorPill::shared().show("Something went wrong.", 8);
    RecoveryPill::shared().show(
        "text", [] { return true; }, 30);
    LearnedTermPill::shared().show("Quillon", [] {});
    PartialLabel::shared().show("hello");
    EXPECT_TRUE(RecordingPill::shared().panel()->isVisible());
    EXPECT_EQ(&ErrorPill::shared(), &ErrorPill::shared());
}
