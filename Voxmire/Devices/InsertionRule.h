#pragma once

#include <QString>

#include "Platform/TextInput/KeySynth.h"
#include "Platform/TextInput/Pasteboard.h"

// How text reaches a target application: written through the accessibility bus with a
// paste as fallback, pasted, or refused (password managers).
enum class InjectStrategy { axThenPaste, paste, refuse };

QString strategyName(InjectStrategy strategy);

// What the injector does for one application, looked up by its identifier.
struct InsertionRule {
    InjectStrategy strategy = InjectStrategy::paste;
    KeySynth::Chord pasteChord = KeySynth::Chord::ctrlV;
    bool isTerminal = false;
    // What the paste chord reads: the clipboard, or the primary selection.
    Pasteboard::Selection selection = Pasteboard::Selection::clipboard;

    // Looked up without regard to case (X classes and Wayland app ids differ from desktop
    // entries in it); an unlisted or empty identifier is pasted with Ctrl+V.
    static InsertionRule forBundle(const QString& bundleIdentifier);

    // The text as the target gets it: never a control character that it could take as a
    // command (an escape sequence can end a terminal's bracketed paste), and in a terminal
    // line breaks as spaces, so that a transcript can never run a command by itself.
    QString adaptText(const QString& text) const;
};
