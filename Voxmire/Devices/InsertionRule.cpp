#include "Devices/InsertionRule.h"

#include <QHash>
#include <QRegularExpression>

#include "Support/Text.h"

namespace {

constexpr InsertionRule accessibilityWrite{InjectStrategy::axThenPaste};
constexpr InsertionRule plainPaste{InjectStrategy::paste};
constexpr InsertionRule terminal{InjectStrategy::paste, KeySynth::Chord::ctrlShiftV, true};
// Ctrl+V in these means "insert the next character literally"; Shift+Insert pastes the
// primary selection.
constexpr InsertionRule selectionTerminal{InjectStrategy::paste, KeySynth::Chord::shiftInsert, true,
                                          Pasteboard::Selection::primary};
constexpr InsertionRule refused{InjectStrategy::refuse};

// Each application is listed by the ids it is known by on the desktop: the names of its
// desktop entries (distribution package and Flatpak), which are also its Wayland app id and,
// but for case, its X class. Ids are matched without regard to case: the same program is
// `xterm` by its desktop entry and `XTerm` by its X class.
QHash<QString, InsertionRule> lowerCased(const QHash<QString, InsertionRule>& table) {
    QHash<QString, InsertionRule> lowered;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        lowered.insert(it.key().toLower(), it.value());
    return lowered;
}

const QHash<QString, InsertionRule>& targetsByBundle() {
    static const QHash<QString, InsertionRule> table = lowerCased({
        // Mail, notes and plain text editors accept a direct write.
        {QStringLiteral("org.gnome.Evolution"), accessibilityWrite},
        {QStringLiteral("thunderbird"), accessibilityWrite},
        {QStringLiteral("org.mozilla.Thunderbird"), accessibilityWrite},
        {QStringLiteral("net.thunderbird.Thunderbird"), accessibilityWrite},
        {QStringLiteral("org.kde.kmail2"), accessibilityWrite},
        {QStringLiteral("org.gnome.TextEditor"), accessibilityWrite},
        {QStringLiteral("org.gnome.gedit"), accessibilityWrite},
        {QStringLiteral("org.kde.kate"), accessibilityWrite},
        {QStringLiteral("org.kde.kwrite"), accessibilityWrite},
        {QStringLiteral("org.xfce.mousepad"), accessibilityWrite},
        // Chat, code editors, notes and browsers take a paste.
        {QStringLiteral("code"), plainPaste},
        {QStringLiteral("com.visualstudio.code"), plainPaste},
        {QStringLiteral("codium"), plainPaste},
        {QStringLiteral("com.vscodium.codium"), plainPaste},
        {QStringLiteral("cursor"), plainPaste},
        {QStringLiteral("dev.zed.Zed"), plainPaste},
        {QStringLiteral("slack"), plainPaste},
        {QStringLiteral("com.slack.Slack"), plainPaste},
        {QStringLiteral("discord"), plainPaste},
        {QStringLiteral("com.discordapp.Discord"), plainPaste},
        {QStringLiteral("obsidian"), plainPaste},
        {QStringLiteral("md.obsidian.Obsidian"), plainPaste},
        {QStringLiteral("com.google.Chrome"), plainPaste},
        {QStringLiteral("google-chrome"), plainPaste},
        {QStringLiteral("com.brave.Browser"), plainPaste},
        {QStringLiteral("brave-browser"), plainPaste},
        {QStringLiteral("org.mozilla.firefox"), plainPaste},
        {QStringLiteral("firefox"), plainPaste},
        {QStringLiteral("firefox-esr"), plainPaste},
        // Terminals paste with Ctrl+Shift+V, and get their line breaks as spaces.
        {QStringLiteral("dev.warp.Warp"), terminal},
        {QStringLiteral("com.mitchellh.ghostty"), terminal},
        {QStringLiteral("org.gnome.Terminal"), terminal},
        {QStringLiteral("org.gnome.Console"), terminal},
        {QStringLiteral("org.gnome.Ptyxis"), terminal},
        {QStringLiteral("org.kde.konsole"), terminal},
        {QStringLiteral("xfce4-terminal"), terminal},
        {QStringLiteral("org.xfce.terminal"), terminal},
        {QStringLiteral("com.gexperts.Tilix"), terminal},
        {QStringLiteral("terminator"), terminal},
        {QStringLiteral("kitty"), terminal},
        {QStringLiteral("Alacritty"), terminal},
        {QStringLiteral("org.wezfurlong.wezterm"), terminal},
        {QStringLiteral("foot"), terminal},
        {QStringLiteral("org.codeberg.dnkl.foot"), terminal},
        {QStringLiteral("gnome-terminal"), terminal},
        {QStringLiteral("konsole"), terminal},
        {QStringLiteral("tilix"), terminal},
        {QStringLiteral("lxterminal"), terminal},
        {QStringLiteral("mate-terminal"), terminal},
        {QStringLiteral("qterminal"), terminal},
        {QStringLiteral("terminology"), terminal},
        {QStringLiteral("sakura"), terminal},
        {QStringLiteral("guake"), terminal},
        {QStringLiteral("tilda"), terminal},
        {QStringLiteral("org.kde.yakuake"), terminal},
        {QStringLiteral("io.elementary.terminal"), terminal},
        {QStringLiteral("cool-retro-term"), terminal},
        {QStringLiteral("st"), terminal},
        {QStringLiteral("stterm"), terminal},
        {QStringLiteral("st-256color"), terminal},
        // The xterm and rxvt families paste the primary selection.
        {QStringLiteral("debian-xterm"), selectionTerminal},
        {QStringLiteral("debian-uxterm"), selectionTerminal},
        {QStringLiteral("xterm"), selectionTerminal},
        {QStringLiteral("uxterm"), selectionTerminal},
        {QStringLiteral("rxvt-unicode"), selectionTerminal},
        {QStringLiteral("urxvt"), selectionTerminal},
        {QStringLiteral("rxvt"), selectionTerminal},
        {QStringLiteral("aterm"), selectionTerminal},
        {QStringLiteral("eterm"), selectionTerminal},
        // Password managers are never typed into.
        {QStringLiteral("1password"), refused},
        {QStringLiteral("com.bitwarden.desktop"), refused},
        {QStringLiteral("bitwarden"), refused},
    });
    return table;
}

}  // namespace

QString strategyName(InjectStrategy strategy) {
    switch (strategy) {
        case InjectStrategy::axThenPaste:
            return QStringLiteral("axThenPaste");
        case InjectStrategy::paste:
            return QStringLiteral("paste");
        case InjectStrategy::refuse:
            return QStringLiteral("refuse");
    }
    return {};
}

InsertionRule InsertionRule::forBundle(const QString& bundleIdentifier) {
    return targetsByBundle().value(bundleIdentifier.toLower(), plainPaste);
}

QString InsertionRule::adaptText(const QString& text) const {
    const QString clean = Text::withoutControlCharacters(text);
    if (!isTerminal)
        return clean;
    static const QRegularExpression lineBreak(
        QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    return QString(clean).replace(lineBreak, QStringLiteral(" "));
}
