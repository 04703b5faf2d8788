#pragma once

// Where dictation stands: the tray glyph, the menu's header and the enabled state of the
// insertion items follow it.
enum class DictationPhase { idle, recording, transcribing };
