#include <gtest/gtest.h>

#include "Devices/InsertionRule.h"

namespace {

struct LookupCase {
    const char* bundle;
    InjectStrategy strategy;
    KeySynth::Chord chord;
    bool terminal;
    Pasteboard::Selection selection = Pasteboard::Selection::clipboard;
};

class InsertionRuleLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(InsertionRuleLookup, GivesTheApplicationsWay) {
    const LookupCase& c = GetParam();
    const InsertionRule target = InsertionRule::forBundle(QString::fromUtf8(c.bundle));
    EXPECT_EQ(target.strategy, c.strategy) << c.bundle;
    EXPECT_EQ(target.pasteChord, c.chord) << c.bundle;
    EXPECT_EQ(target.isTerminal, c.terminal) << c.bundle;
    EXPECT_EQ(target.selection, c.selection) << c.bundle;
}

using Chord = KeySynth::Chord;
INSTANTIATE_TEST_SUITE_P(
    Table, InsertionRuleLookup,
    ::testing::Values(
        LookupCase{"org.kde.kate", InjectStrategy::axThenPaste, Chord::ctrlV, false},
        LookupCase{"org.gnome.TextEditor", InjectStrategy::axThenPaste, Chord::ctrlV, false},
        LookupCase{"org.mozilla.Thunderbird", InjectStrategy::axThenPaste, Chord::ctrlV, false},
        LookupCase{"com.visualstudio.code", InjectStrategy::paste, Chord::ctrlV, false},
        LookupCase{"code", InjectStrategy::paste, Chord::ctrlV, false},
        LookupCase{"firefox", InjectStrategy::paste, Chord::ctrlV, false},
        LookupCase{"Alacritty", InjectStrategy::paste, Chord::ctrlShiftV, true},
        LookupCase{"org.gnome.Terminal", InjectStrategy::paste, Chord::ctrlShiftV, true},
        LookupCase{"org.kde.konsole", InjectStrategy::paste, Chord::ctrlShiftV, true},
        LookupCase{"com.mitchellh.ghostty", InjectStrategy::paste, Chord::ctrlShiftV, true},
        LookupCase{"st-256color", InjectStrategy::paste, Chord::ctrlShiftV, true},
        // Ctrl+V is "insert the next character literally" in the xterm and rxvt families.
        LookupCase{"debian-xterm", InjectStrategy::paste, Chord::shiftInsert, true,
                   Pasteboard::Selection::primary},
        LookupCase{"uxterm", InjectStrategy::paste, Chord::shiftInsert, true,
                   Pasteboard::Selection::primary},
        LookupCase{"rxvt-unicode", InjectStrategy::paste, Chord::shiftInsert, true,
                   Pasteboard::Selection::primary},
        // An X class or Wayland app id differs from the desktop entry in case only.
        LookupCase{"XTerm", InjectStrategy::paste, Chord::shiftInsert, true,
                   Pasteboard::Selection::primary},
        LookupCase{"Foot", InjectStrategy::paste, Chord::ctrlShiftV, true},
        LookupCase{"com.bitwarden.desktop", InjectStrategy::refuse, Chord::ctrlV, false},
        LookupCase{"COM.BITWARDEN.DESKTOP", InjectStrategy::refuse, Chord::ctrlV, false},
        LookupCase{"1password", InjectStrategy::refuse, Chord::ctrlV, false},
        // Unlisted or empty: a plain paste.
        LookupCase{"org.example.Unknown", InjectStrategy::paste, Chord::ctrlV, false},
        LookupCase{"", InjectStrategy::paste, Chord::ctrlV, false}));

TEST(InsertionRule, TerminalsGetLineBreaksAsSpaces) {
    const InsertionRule terminal = InsertionRule::forBundle(QStringLiteral("org.gnome.Terminal"));
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("ls -la\n"), QStringLiteral("ls -la ")},
        {QStringLiteral("one\r\ntwo\rthree"), QStringLiteral("one two three")},
        {QStringLiteral("para\n\nnext"), QStringLiteral("para  next")},
        {QStringLiteral("a\u2028b\u2029c\u0085d\x0B"
                        "e\x0C"
                        "f"),
         QStringLiteral("a b c d e f")},
        {QStringLiteral("no breaks\there"), QStringLiteral("no breaks\there")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminal.adaptText(c.in), c.out) << c.in.toStdString();
    const QString multiline = QStringLiteral("first line\nsecond line");
    EXPECT_EQ(InsertionRule::forBundle(QStringLiteral("org.gnome.TextEditor")).adaptText(multiline),
              multiline);
}

}  // namespace
