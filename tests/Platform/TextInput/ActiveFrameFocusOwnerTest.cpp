#include <gtest/gtest.h>

#include "Platform/TextInput/ActiveFrameFocusOwner.h"

namespace {

using Kind = FocusOwner::Kind;
using Status = AtspiBus::Status;

// Any client of the bus can report an active window: only one that is alone in reporting
// one, while every application answered, owns it.
TEST(ActiveFrameFocusOwner, OnlyTheOneApplicationReportingAnActiveWindowOwnsIt) {
    const AccessibleRef editor{QStringLiteral(":1.7"), QStringLiteral("/frame/1")};
    const AccessibleRef other{QStringLiteral(":1.9"), QStringLiteral("/frame/2")};
    const struct {
        const char* name;
        AtspiBus::FrameClaims claims;
        Kind kind;
    } cases[] = {
        {"one claimant", {Status::answered, {editor}, {}, {}}, Kind::application},
        {"two claimants", {Status::answered, {editor, other}, {}, {}}, Kind::unknown},
        {"one claimant beside a silent application",
         {Status::answered, {editor}, {QStringLiteral(":1.9")}, {}},
         Kind::unknown},
        {"a silent application only",
         {Status::answered, {}, {QStringLiteral(":1.9")}, {}},
         Kind::unknown},
        {"no claimant", {Status::answered, {}, {}, {}}, Kind::offBus},
        {"a bus daemon that did not answer", {Status::timedOut, {}, {}, {}}, Kind::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FocusOwner owner = ActiveFrameFocusOwner::judge(c.claims);
        EXPECT_EQ(owner.kind, c.kind);
        EXPECT_EQ(owner.isOwner(editor.service), c.kind == Kind::application);
        EXPECT_EQ(owner.frame, c.kind == Kind::application ? std::optional(editor) : std::nullopt);
        EXPECT_EQ(owner.detail.isEmpty(), c.kind == Kind::application);
    }
}

// A refusal because of a second claimant names the processes behind the connections, as the
// bus daemon knows them, not as they name themselves.
TEST(ActiveFrameFocusOwner, ARefusalNamesTheClaimingProcesses) {
    const AtspiBus::FrameClaims claims{
        Status::answered,
        {{QStringLiteral(":1.7"), QStringLiteral("/f")},
         {QStringLiteral(":1.9"), QStringLiteral("/f")}},
        {},
        {{QStringLiteral(":1.7"), 4100}, {QStringLiteral(":1.9"), 4200}}};
    const FocusOwner owner = ActiveFrameFocusOwner::judge(claims);
    EXPECT_EQ(owner.detail,
              "process 4100 (:1.7) and process 4200 (:1.9) both report an active window");
}

}  // namespace
