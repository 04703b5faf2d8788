#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "Settings/OutputMode.h"
#include "Settings/SettingsTypes.h"
#include "Support/RawEnum.h"

class UserDefaults;

// Every user setting, loaded once from the user defaults and written back on every
// assignment (also of an unchanged value), with the setting's side effect. Reads never
// touch the user defaults. Change signals come only when an assignment changes a value.
// Confined to the main thread; take-completion tasks read single values.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    using HotkeyChoice = SettingsTypes::HotkeyChoice;
    using TranscriptionMode = SettingsTypes::TranscriptionMode;
    using AuditLogRetention = SettingsTypes::AuditLogRetention;
    using RecoveryRetention = SettingsTypes::RecoveryRetention;

    // What an assignment reaches beyond the user defaults: the stores, which live above
    // the shell and register these at launch.
    struct StoreHooks {
        std::function<void(AuditLogRetention)> applyAuditLogRetention;
        std::function<void(RecoveryRetention)> applyRecoveryRetention;
        std::function<void()> deleteKeptTakes;
    };

    static SettingsStore& shared();
    // `cloudService` false: a build without a backend address (see `cloudService`).
    explicit SettingsStore(UserDefaults& defaults, bool cloudService = true);

    void setStoreHooks(StoreHooks hooks) { hooks_ = std::move(hooks); }

    HotkeyChoice hotkey() const { return hotkey_; }
    void setHotkey(HotkeyChoice value);
    // Whether the user chose the key: a valid choice was stored or one has been assigned.
    bool hotkeyStored() const { return hotkeyStored_; }
    // The mode in effect: the stored one, or on this computer in a build without a cloud
    // service (the stored choice stays for a build that has one).
    TranscriptionMode transcriptionMode() const {
        return cloudService_ ? transcriptionMode_ : TranscriptionMode::local;
    }
    TranscriptionMode storedTranscriptionMode() const { return transcriptionMode_; }
    // Stores the choice; ignored without a cloud service, where the mode is fixed.
    void setTranscriptionMode(TranscriptionMode value);
    // False when the build has no backend address: every cloud path is off.
    bool cloudService() const { return cloudService_; }
    CueSet cueSet() const { return cueSet_; }
    void setCueSet(CueSet value);
    double cueVolume() const { return cueVolume_; }
    void setCueVolume(double value);
    AuditLogRetention auditLogRetention() const { return auditLogRetention_; }
    void setAuditLogRetention(AuditLogRetention value);
    RecoveryRetention recoveryRetention() const { return recoveryRetention_; }
    void setRecoveryRetention(RecoveryRetention value);
    OutputMode defaultOutputMode() const { return defaultOutputMode_; }
    void setDefaultOutputMode(OutputMode value);
    const OutputOverrides& perAppOutputOverrides() const { return perAppOutputOverrides_; }
    void setPerAppOutputOverrides(const OutputOverrides& value);
    bool keepTakeAudio() const { return flag(Flag::keepTakeAudio); }
    void setKeepTakeAudio(bool value);

    bool streamingTranscriptionEnabled() const { return flag(Flag::streamingTranscriptionEnabled); }
    void setStreamingTranscriptionEnabled(bool v) {
        setFlag(Flag::streamingTranscriptionEnabled, v);
    }
    bool paragraphsEnabled() const { return flag(Flag::paragraphsEnabled); }
    void setParagraphsEnabled(bool v) { setFlag(Flag::paragraphsEnabled, v); }
    bool seamReaderEnabled() const { return flag(Flag::seamReaderEnabled); }
    void setSeamReaderEnabled(bool v) { setFlag(Flag::seamReaderEnabled, v); }
    bool vocabularyBiasingEnabled() const { return flag(Flag::vocabularyBiasingEnabled); }
    void setVocabularyBiasingEnabled(bool v) { setFlag(Flag::vocabularyBiasingEnabled, v); }
    bool learnNamesFromCorrections() const { return flag(Flag::learnNamesFromCorrections); }
    void setLearnNamesFromCorrections(bool v) { setFlag(Flag::learnNamesFromCorrections, v); }
    bool contextBiasingEnabled() const { return flag(Flag::contextBiasingEnabled); }
    void setContextBiasingEnabled(bool v) { setFlag(Flag::contextBiasingEnabled, v); }
    bool showLivePartials() const { return flag(Flag::showLivePartials); }
    void setShowLivePartials(bool v) { setFlag(Flag::showLivePartials, v); }
    bool playSounds() const { return flag(Flag::playSounds); }
    void setPlaySounds(bool v) { setFlag(Flag::playSounds, v); }
    bool handsFree() const { return flag(Flag::handsFree); }
    void setHandsFree(bool v) { setFlag(Flag::handsFree, v); }
    bool showPill() const { return flag(Flag::showPill); }
    void setShowPill(bool v) { setFlag(Flag::showPill, v); }
    bool autoPrependSpace() const { return flag(Flag::autoPrependSpace); }
    void setAutoPrependSpace(bool v) { setFlag(Flag::autoPrependSpace, v); }
    bool showVerbatimDiffModal() const { return flag(Flag::showVerbatimDiffModal); }
    void setShowVerbatimDiffModal(bool v) { setFlag(Flag::showVerbatimDiffModal, v); }
    bool analyticsOptedOut() const { return flag(Flag::analyticsOptedOut); }
    void setAnalyticsOptedOut(bool v) { setFlag(Flag::analyticsOptedOut, v); }
    bool cloudLocalFallbackEnabled() const { return flag(Flag::cloudLocalFallbackEnabled); }
    void setCloudLocalFallbackEnabled(bool v) { setFlag(Flag::cloudLocalFallbackEnabled, v); }

    // The explanation shown under the transcription mode picker; a build without a cloud
    // service has no account or update check to mention.
    static QString privacySummary(TranscriptionMode mode, bool cloudService = true);

signals:
    // After an assignment that changed a value, with the setting's user-defaults key.
    void changed(const QString& key);
    // Typed, for the two settings the dictation side follows by value (the key and the
    // mode), after an assignment that changed them; every other follower, the live
    // preview's among them, listens to `changed` for its key.
    void hotkeyChanged(SettingsStore::HotkeyChoice choice);
    // The mode in effect, which never changes in a build without a cloud service.
    void transcriptionModeChanged(SettingsStore::TranscriptionMode mode);

private:
    enum class Flag {
        streamingTranscriptionEnabled,
        paragraphsEnabled,
        seamReaderEnabled,
        keepTakeAudio,
        vocabularyBiasingEnabled,
        learnNamesFromCorrections,
        contextBiasingEnabled,
        showLivePartials,
        playSounds,
        handsFree,
        showPill,
        autoPrependSpace,
        showVerbatimDiffModal,
        analyticsOptedOut,
        cloudLocalFallbackEnabled,
        count
    };
    struct FlagSpec {
        const char* key;
        bool defaultValue;
    };
    static const FlagSpec& flagSpec(Flag flag);

    bool flag(Flag f) const { return flags_[static_cast<int>(f)]; }
    void setFlag(Flag f, bool value);
    // Writes the value; announces it when the assignment changed it.
    void store(const QString& key, const QVariant& value, bool changedValue);
    void loadOverrides();
    void writeOverrides();

    UserDefaults& defaults_;
    StoreHooks hooks_;
    HotkeyChoice hotkey_;
    bool hotkeyStored_;
    TranscriptionMode transcriptionMode_;
    const bool cloudService_;
    CueSet cueSet_;
    double cueVolume_;
    AuditLogRetention auditLogRetention_;
    RecoveryRetention recoveryRetention_;
    OutputMode defaultOutputMode_;
    OutputOverrides perAppOutputOverrides_;
    bool flags_[static_cast<int>(Flag::count)];
};
