#pragma once

#include <QString>

// The sizes a RIFF WAVE file's header states. A capture cut short by a crash holds its audio
// while its header may still say it holds none, and a decoder that trusts the header (the
// upload of a retry among them) then reads silence.

// Sets the RIFF size and the data chunk's size from the file's length, in whole frames (a
// trailing partial frame is cut off). False when the file is not a WAVE file this can read
// or cannot be written; the file is then left as it was. Blocking file work: run it on a
// worker.
bool repairWavSizes(const QString& path);
