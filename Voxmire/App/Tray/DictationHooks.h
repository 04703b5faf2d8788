#pragma once

#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Devices/TextInjector.h"
#include "Orchestrator/DictationOrchestrator.h"
#include "Support/Result.h"

class CloudTranscriber;
class TakeTranscriber;

// What the shell's launch, menu and termination ask of the dictation side. The dictation
// wiring fills it when it is set up; until then every answer is the idle one and nothing
// is started. Main thread only.
struct DictationHooks {
    using Injection = QCoro::Task<Result<void, TextInjector::InjectError>>;

    std::function<DictationOrchestrator::Phase()> phase = [] {
        return DictationOrchestrator::Phase::idle;
    };
    // Take completions still running.
    std::function<int()> activeDeliveries = [] { return 0; };
    // The last delivered transcript, for "Paste last transcript".
    std::function<std::optional<QString>()> lastTranscript = [] {
        return std::optional<QString>();
    };
    // Types text at the cursor of the frontmost application.
    std::function<Injection(QString text)> inject;
    // An insertion of the menu landed with this text: the next take may need a joining space.
    std::function<void(const QString& typed)> noteInjection = [](const QString&) {};
    // Watches the field for the user's corrections of text the menu typed again.
    std::function<void(const QString& pasted)> startNameLearning = [](const QString&) {};
    // The batch client and the router, for retries of saved audio.
    CloudTranscriber* cloud = nullptr;
    TakeTranscriber* router = nullptr;
    std::function<bool()> localModelUsable = [] { return false; };
    // The push-to-talk key: true when its listener is installed.
    std::function<bool()> startHotkey = [] { return false; };
    // Why the key's listener is not installed, as the last start found it.
    std::function<QString()> whyHotkeyNotInstalled = [] { return QString(); };
    std::function<void()> stopHotkey = [] {};
    std::function<void()> prefetchStreamingCredential = [] {};
    // Quitting: stops the takes in flight; a take still recording keeps its capture file
    // for adoption at the next start.
    std::function<void()> terminate = [] {};
};
