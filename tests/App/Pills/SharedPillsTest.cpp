#include <gtest/gtest.h>

#include "App/Pills/ErrorPill.h"
#include "App/Pills/LearnedTermPill.h"

// The process-wide pills own windows; they must be gone before the application object, or
// the process crashes on its way out.
TEST(SharedPills, ShownProcessWidePillsCloseDownWithTheApplication) {
    ErrorPill::shared().show("Something went wrong.", 8);
    LearnedTermPill::shared().show("Quillon", [] {});
    EXPECT_EQ(&ErrorPill::shared(), &ErrorPill::shared());
}
