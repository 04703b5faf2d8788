#pragma once

#include <QDateTime>
#include <chrono>
#include <optional>

// Hold versus hands-free tap: at each press and release of the dictation key, whether the
// edge starts a take, ends it, or changes nothing. With hands-free on, a short tap during a
// take latches it (recording goes on after the key is up) and the next press ends it.
// Kept by the orchestrator and used on the main thread, in the order of the key edges.
struct RecordingTrigger {
    // What a release asks of the orchestrator. release() answers `finish` or `keep`;
    // `none` is the orchestrator's "no decision yet".
    enum class Decision { none, finish, keep };

    // A press shorter than this is a tap.
    static constexpr std::chrono::milliseconds tapThreshold{350};

    // A hands-free tap latched the take: it keeps recording without the key held.
    bool latched = false;
    // When the current press began; consumed by the next release.
    std::optional<QDateTime> pressedAt;
    // The current press ended a latched take, so its release does nothing.
    bool pressEndedTake = false;

    // True when this press ended a latched take (the caller finishes the take); false when
    // the press should start one.
    bool press(const QDateTime& now, bool isRecording);
    Decision release(const QDateTime& now, bool isRecording, bool handsFree);
};
