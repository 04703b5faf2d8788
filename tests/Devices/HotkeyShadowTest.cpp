#include <gtest/gtest.h>

#include "Devices/HotkeyShadow.h"

namespace {

using Choice = HotkeyShadow::Choice;
using Edge = HotkeyShadow::Edge;
using Key = KeySource::Key;

struct Step {
    Key key;
    bool down;
    Edge edge;
};

struct Sequence {
    const char* name;
    Choice choice;
    std::vector<Step> steps;
};

constexpr Edge none = Edge::none;
constexpr Edge press = Edge::press;
constexpr Edge release = Edge::release;

constexpr Edge typed = Edge::typed;

void expectEdges(HotkeyShadow& shadow, const Sequence& sequence) {
    shadow.setHotkey(sequence.choice);
    int index = 0;
    for (const Step& step : sequence.steps) {
        EXPECT_EQ(shadow.handleKey(step.key, step.down), step.edge) << "step " << index;
        ++index;
    }
}

class ShadowSequences : public testing::TestWithParam<Sequence> {};

TEST_P(ShadowSequences, fireExactlyTheExpectedEdges) {
    HotkeyShadow shadow;
    expectEdges(shadow, GetParam());
}

INSTANTIATE_TEST_SUITE_P(HotkeyShadow, ShadowSequences,
                         testing::Values(Sequence{"fnHeldWhileOtherModifiersComeAndGo",
                                                  Choice::fn,
                                                  {{Key::fn, true, press},
                                                   {Key::leftControl, true, none},
                                                   {Key::leftControl, false, none},
                                                   {Key::rightAlt, true, none},
                                                   {Key::fn, true, none},
                                                   {Key::rightAlt, false, none},
                                                   {Key::fn, false, release},
                                                   {Key::fn, false, none}}},
                                         Sequence{"rightAltIgnoresLeftAltAndOtherKeys",
                                                  Choice::rightAlt,
                                                  {{Key::leftAlt, true, none},
                                                   {Key::leftAlt, false, none},
                                                   {Key::other, true, none},
                                                   {Key::rightAlt, true, press},
                                                   {Key::leftAlt, true, none},
                                                   {Key::leftAlt, false, none},
                                                   {Key::leftControl, true, none},
                                                   {Key::leftControl, false, none},
                                                   {Key::rightAlt, false, release}}},
                                         Sequence{"ctrlAltNeedsBothAndEndsWithEither",
                                                  Choice::ctrlAlt,
                                                  {{Key::leftControl, true, none},
                                                   {Key::leftAlt, true, press},
                                                   {Key::rightAlt, true, none},
                                                   {Key::leftAlt, false, none},
                                                   {Key::rightAlt, false, release},
                                                   {Key::rightAlt, true, press},
                                                   {Key::leftControl, false, release},
                                                   {Key::rightControl, true, press},
                                                   {Key::rightControl, false, release},
                                                   {Key::rightAlt, false, none}}},
                                         Sequence{"ctrlAltFromTheAltSide",
                                                  Choice::ctrlAlt,
                                                  {{Key::rightAlt, true, none},
                                                   {Key::rightControl, true, press},
                                                   {Key::fn, true, none},
                                                   {Key::rightAlt, false, release}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where Right Alt is AltGr, the first other key pressed while a chosen Right Alt is held
// types a character; the hold still ends with its release.
class AltGrShadowSequences : public testing::TestWithParam<Sequence> {};

TEST_P(AltGrShadowSequences, fireExactlyTheExpectedEdges) {
    HotkeyShadow shadow;
    shadow.setRightAltShiftsLevelThree(true);
    expectEdges(shadow, GetParam());
}

INSTANTIATE_TEST_SUITE_P(HotkeyShadow, AltGrShadowSequences,
                         testing::Values(Sequence{"rightAltTypesOnceAHold",
                                                  Choice::rightAlt,
                                                  {{Key::other, true, none},
                                                   {Key::rightAlt, true, press},
                                                   {Key::other, true, typed},
                                                   {Key::other, false, none},
                                                   {Key::other, true, none},
                                                   {Key::rightAlt, false, release},
                                                   {Key::other, true, none},
                                                   {Key::rightAlt, true, press},
                                                   {Key::other, true, typed},
                                                   {Key::rightAlt, false, release}}},
                                         Sequence{"ctrlAltTypesNothing",
                                                  Choice::ctrlAlt,
                                                  {{Key::leftControl, true, none},
                                                   {Key::leftAlt, true, press},
                                                   {Key::other, true, none},
                                                   {Key::leftAlt, false, release}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HotkeyShadow, choosingAnotherKeyWhileHeldForgetsItWithoutAnEdge) {
    HotkeyShadow shadow;
    shadow.setHotkey(Choice::rightAlt);
    ASSERT_EQ(shadow.handleKey(Key::rightAlt, true), press);

    shadow.setHotkey(Choice::ctrlAlt);
    EXPECT_FALSE(shadow.hotkeyWasActive());
    EXPECT_FALSE(shadow.rightAltDown());
    EXPECT_EQ(shadow.handleKey(Key::rightAlt, false), none);
    EXPECT_EQ(shadow.handleKey(Key::leftControl, true), none);
    EXPECT_EQ(shadow.handleKey(Key::leftAlt, true), press);
}

struct ReconcileCase {
    const char* name;
    Choice choice;
    std::vector<Key> heldBefore;
    KeySource::KeySet live;
    Edge edge;
    bool activeAfter;
};

class ReconcileTable : public testing::TestWithParam<ReconcileCase> {};

TEST_P(ReconcileTable, firesOnlyTheMissedRelease) {
    const ReconcileCase& c = GetParam();
    HotkeyShadow shadow;
    shadow.setHotkey(c.choice);
    for (Key key : c.heldBefore)
        shadow.handleKey(key, true);
    EXPECT_EQ(shadow.reconcile(c.live), c.edge);
    EXPECT_EQ(shadow.hotkeyWasActive(), c.activeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    HotkeyShadow, ReconcileTable,
    testing::Values(
        ReconcileCase{
            "releaseLostWhileDisabled", Choice::rightAlt, {Key::rightAlt}, {}, release, false},
        ReconcileCase{"stillHeld", Choice::rightAlt, {Key::rightAlt}, {Key::rightAlt}, none, true},
        ReconcileCase{"leftAltDoesNotHoldRightAlt",
                      Choice::rightAlt,
                      {Key::rightAlt},
                      {Key::leftAlt},
                      release,
                      false},
        ReconcileCase{"pressMissedIsNotSynthesised", Choice::fn, {}, {Key::fn}, none, false},
        ReconcileCase{"chordHalfReleased",
                      Choice::ctrlAlt,
                      {Key::leftControl, Key::leftAlt},
                      {Key::leftControl},
                      release,
                      false},
        ReconcileCase{"chordHeldWithOtherSides",
                      Choice::ctrlAlt,
                      {Key::leftControl, Key::leftAlt},
                      {Key::rightControl, Key::rightAlt},
                      none,
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HotkeyShadow, afterAReconciledReleaseOtherKeysFireNothing) {
    HotkeyShadow shadow;
    shadow.setHotkey(Choice::rightAlt);
    shadow.handleKey(Key::rightAlt, true);
    ASSERT_EQ(shadow.reconcile({}), release);
    EXPECT_EQ(shadow.handleKey(Key::leftControl, true), none);
    EXPECT_EQ(shadow.handleKey(Key::leftControl, false), none);
    EXPECT_EQ(shadow.handleKey(Key::rightAlt, true), press);
}

}  // namespace
