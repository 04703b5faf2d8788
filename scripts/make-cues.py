#!/usr/bin/env python3
"""Synthesises the sound cues of Voxmire into Resources/sounds and Resources/system-sounds.

Every cue is made here from sine partials and envelopes (no recorded sound is used), as
16-bit mono WAV at 44.1 kHz. The output is deterministic, so running the script again
reproduces the committed files byte for byte.
Usage: python3 scripts/make-cues.py [RESOURCES_FOLDER]
"""
import math
import struct
import sys
import wave
from pathlib import Path

RATE = 44100
PEAK = 0.6  # headroom below full scale


def envelope(t, length, attack, release):
    """Linear attack, then a smooth release that ends at zero at `length`."""
    if t < attack:
        return t / attack
    remaining = length - t
    if remaining < release:
        return 0.5 - 0.5 * math.cos(math.pi * remaining / release)
    return 1.0


def tone_sequence(notes, gap=0.0):
    """Plays (frequency, seconds) notes one after another with soft edges."""
    out = []
    for frequency, length in notes:
        count = int(length * RATE)
        for i in range(count):
            t = i / RATE
            level = envelope(t, length, 0.006, length * 0.6)
            out.append(level * (math.sin(2 * math.pi * frequency * t)
                                + 0.25 * math.sin(4 * math.pi * frequency * t)) / 1.25)
        out.extend([0.0] * int(gap * RATE))
    return out


def bell(frequency, length, partials=((1.0, 1.0), (2.76, 0.35), (5.4, 0.12))):
    """An inharmonic struck tone that decays exponentially."""
    out = []
    for i in range(int(length * RATE)):
        t = i / RATE
        value = sum(weight * math.exp(-t * (5.0 + 4.0 * ratio)) *
                    math.sin(2 * math.pi * frequency * ratio * t) for ratio, weight in partials)
        out.append(min(1.0, t / 0.003) * value / 1.47)
    return out


def sweep(start, end, length, decay):
    """A sine gliding exponentially from `start` to `end` Hz, fading out."""
    out = []
    phase = 0.0
    for i in range(int(length * RATE)):
        t = i / RATE
        frequency = start * (end / start) ** (t / length)
        phase += 2 * math.pi * frequency / RATE
        out.append(min(1.0, t / 0.002) * math.exp(-t * decay) * math.sin(phase))
    return out


def write(folder, name, samples):
    frames = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, s * PEAK)) * 32767)))
                      for s in samples)
    with wave.open(str(folder / f"{name}.wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def main():
    resources = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent.parent / "Resources"
    cues = {
        "voxmire-start": tone_sequence([(659.25, 0.09), (987.77, 0.14)], gap=0.01),
        "voxmire-stop": tone_sequence([(987.77, 0.09), (659.25, 0.14)], gap=0.01),
        "voxmire-chime-start": bell(1046.5, 0.45),
        "voxmire-chime-stop": bell(783.99, 0.45),
        "voxmire-droplet-start": sweep(500.0, 1400.0, 0.12, 18.0),
        "voxmire-droplet-stop": sweep(1400.0, 500.0, 0.12, 18.0),
    }
    # Our own stand-ins for the two system sounds of the classic set.
    system_sounds = {
        "Tink": bell(2093.0, 0.2, partials=((1.0, 1.0), (3.1, 0.4))),
        "Pop": sweep(420.0, 140.0, 0.07, 30.0),
    }
    for folder_name, sounds in (("sounds", cues), ("system-sounds", system_sounds)):
        folder = resources / folder_name
        folder.mkdir(parents=True, exist_ok=True)
        for name, samples in sounds.items():
            write(folder, name, samples)


if __name__ == "__main__":
    main()
