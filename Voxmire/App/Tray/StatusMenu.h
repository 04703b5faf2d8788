#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "Devices/PermissionManager.h"
#include "Diagnostics/UpdaterAuditDelegate.h"
#include "Orchestrator/DictationOrchestrator.h"
#include "Settings/OutputMode.h"
#include "Settings/SettingsTypes.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/RecoveryStore.h"

class QMenu;
class StatusMenuActions;

// Everything the status menu shows, read at the moment of a rebuild.
struct StatusMenuState {
    DictationOrchestrator::Phase phase = DictationOrchestrator::Phase::idle;
    bool signedIn = false;
    // False in a build without a backend: no session, no sign-in, and none of the choices
    // only the cloud acts on (the modes, cleanup, context biasing, the live preview).
    bool cloudService = true;
    // False in a build that names no update feed: the menu says nothing of updates.
    bool updateFeed = true;
    UpdaterAuditDelegate::State update = UpdaterAuditDelegate::State::upToDate();
    QString appVersion = QStringLiteral("?");
    // Unknown: the sound server does not answer; denied: it has no input.
    PermissionManager::PermStatus microphone = PermissionManager::PermStatus::granted;
    bool accessibilityGranted = true;
    std::optional<QString> lastError;
    OutputMode defaultMode = OutputMode::verbatim;
    // The mode a take in the last other frontmost application would get, and its name.
    OutputMode effectiveMode = OutputMode::verbatim;
    std::optional<QString> frontmostAppName;
    SettingsTypes::TranscriptionMode transcriptionMode = SettingsTypes::TranscriptionMode::cloud;
    bool vocabularyBiasing = false;
    bool contextBiasing = false;
    bool diffModal = false;
    bool livePreview = false;
    bool canRunOnDevice = false;
    bool localModelUsable = false;
    // Takes are read on this computer, which can run the speech model, and it is not
    // installed: the status line says so and the menu offers the download.
    bool needsModel = false;
    std::optional<QString> lastTranscript;
    QList<RecoveryStore::Entry> recovered;
    QList<AudioRecoveryStore::Entry> savedAudio;
};

// The status menu of the tray icon.
namespace StatusMenu {

enum class RetryRoute { cloud, onDevice, unavailable };

// How saved audio can be transcribed again: in the cloud only when it was recorded there
// and the cloud is still selected; otherwise on this computer when the model is usable.
RetryRoute savedAudioRetryRoute(const AudioRecoveryStore::Entry& entry,
                                SettingsTypes::TranscriptionMode selected, bool canRunOnDevice,
                                bool localModelUsable);

// "signed out" (only where there is a cloud service to sign in to), "recording…",
// "transcribing…", "needs the speech model" or "ready".
QString statusWord(const StatusMenuState& state);
// The text after "Cleanup:  ".
QString cleanupLabel(const StatusMenuState& state);
// The status line as the menu shows it: over 56 characters, the first 55 and "…".
QString statusLineText(const QString& message);
// A recovered text on one line: over 60 characters, the first 60 and "…".
QString recoveredPreview(const QString& text);

// Brings the menu to the state; items send their actions to `actions`, which must outlive
// the menu's items. An item that stays (the same action for the same entry, the same note
// or submenu) keeps its action, updated in place, so that a tray host's view of it (its id)
// and a click on it survive the rebuild; a state equal to the last one changes nothing.
void rebuild(QMenu& menu, const StatusMenuState& state, StatusMenuActions& actions);

}  // namespace StatusMenu
