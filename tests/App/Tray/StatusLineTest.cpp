/*
 * Drives the status line with a fake clock and records what it sends out, so times of many seconds
 * are checked exactly and without waiting. The line's text, the pills and the reports are checked
 * apart, since each has its own lifetime or trigger.
 */
#include <gtest/gtest.h>
#include <QSignalSpy>

#include "App/Tray/StatusLine.h"
#include "harness/fakes/FakeClock.h"

namespace {

using namespace std::chrono_literals;

class StatusLineTest : public ::testing::Test {
protected:
    StatusLineTest()
        : line_({clock_,
                 [this](const QString& text, double seconds) {
                     pills_.push_back({text, seconds});
                 },
                 [this](const QVariantMap& properties) { reports_.push_back(properties); }}) {}

    FakeClock clock_;
    std::vector<std::pair<QString, double>> pills_;
    std::vector<QVariantMap> reports_;
    // Declared last because its callbacks write to the two vectors and it is built from the clock:
    // those must exist before it and outlive it.
    StatusLine line_;
};

TEST_F(StatusLineTest, AutoClearingErrorShowsAPillForEightSecondsAndLeavesTheLineAfterFour) {
    QSignalSpy changed(&line_, &StatusLine::changed);
    line_.showError(QStringLiteral("Microphone permission denied"), std::nullopt, true);
    EXPECT_EQ(line_.text(), QStringLiteral("Microphone permission denied"));
    ASSERT_EQ(pills_.size(), 1u);
    EXPECT_EQ(pills_[0], std::make_pair(QStringLiteral("Microphone permission denied"), 8.0));
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_TRUE(reports_[0].contains(QStringLiteral("category")));
    EXPECT_TRUE(reports_[0].contains(QStringLiteral("reason")));

    clock_.advance(3999ms);
    EXPECT_TRUE(line_.text().has_value());
    clock_.advance(1ms);
    EXPECT_FALSE(line_.text().has_value());
    // One signal for the text appearing and one for its clearing.
    EXPECT_EQ(changed.size(), 2);
}

TEST_F(StatusLineTest, StickyErrorKeepsTheLineAndShowsThePillTextForSixteenSeconds) {
    line_.showError(QStringLiteral("Sign-in expired"), QStringLiteral("Sign in again"), false);
    EXPECT_EQ(pills_.at(0), std::make_pair(QStringLiteral("Sign in again"), 16.0));
    clock_.advance(60s);
    EXPECT_EQ(line_.text(), QStringLiteral("Sign-in expired"));
}

TEST_F(StatusLineTest, AClearLeavesANewerMessageInPlace) {
    line_.flashStatus(QStringLiteral("first"), 4);
    clock_.advance(1s);
    line_.flashStatus(QStringLiteral("second"), 4);
    // This reaches 4 s, when the first message's clear falls due. The second was set at 1 s, so
    // its own clear is due at 5 s.
    clock_.advance(3s);
    EXPECT_EQ(line_.text(), QStringLiteral("second"));
    clock_.advance(1s);
    EXPECT_FALSE(line_.text().has_value());
    EXPECT_TRUE(pills_.empty());
    EXPECT_TRUE(reports_.empty());
}

}  // namespace
