#include "Windows/Settings/HotkeyPresenter.h"

namespace {

using Choice = HotkeyPresenter::Choice;

HotkeyPresenter::Card card(Choice choice, bool fnVisible) {
    switch (choice) {
        case Choice::fn:
            return {choice, QStringLiteral("Fn key"), QStringLiteral("Fn"),
                    fnVisible ? QStringLiteral("The default. Laptop and compact keyboards have it "
                                               "beside Ctrl; this computer's keyboard reports it.")
                              : QStringLiteral("The default. No keyboard of this computer reports "
                                               "an Fn key, so the default listens to Right Alt "
                                               "instead."),
                    false};
        case Choice::rightAlt:
            return {choice, QStringLiteral("Right Alt"), QStringLiteral("Alt"),
                    QStringLiteral("Best for keyboards whose Fn key is handled inside the keyboard "
                                   "and never reaches this computer."),
                    false};
        case Choice::ctrlAlt:
            return {choice, QStringLiteral("Control + Alt"), QStringLiteral("Ctrl Alt"),
                    QStringLiteral("Two-key chord. Universal compatibility — works on every "
                                   "keyboard ever made — but slightly slower to engage than a "
                                   "single key."),
                    false};
    }
    return {};
}

}  // namespace

HotkeyPresenter HotkeyPresenter::present(Choice hotkey, bool handsFree, bool fnVisible) {
    HotkeyPresenter out;
    const auto choices = allCases<Choice>();
    for (std::size_t i = 0; i < choices.size(); ++i) {
        out.cards[i] = card(choices[i], fnVisible);
        out.cards[i].selected = choices[i] == hotkey;
    }
    out.footnote = handsFree ? QStringLiteral(
                                   "A quick tap starts a take that keeps recording; a "
                                   "hold records until you let go.")
                             : QStringLiteral(
                                   "Voxmire recognizes a held key — short taps are "
                                   "ignored, so the same key still works for its "
                                   "normal purpose.");
    return out;
}
