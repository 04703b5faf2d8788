#include "Settings/SettingsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <optional>

#include "Platform/UserDefaults.h"
#include "Support/BackendConfig.h"
#include "Support/BuildConfig.h"
#include "Support/ByteCountFormat.h"

namespace {

const QString kHotkey = QStringLiteral("hotkey");
const QString kTranscriptionMode = QStringLiteral("transcriptionMode");
const QString kCueSet = QStringLiteral("cueSet");
const QString kCueVolume = QStringLiteral("cueVolume");
const QString kAuditLogRetention = QStringLiteral("auditLogRetention");
const QString kRecoveryRetention = QStringLiteral("recoveryRetention");
const QString kDefaultOutputMode = QStringLiteral("defaultOutputMode");
const QString kOverrides = QStringLiteral("perAppOutputOverrides");
const QString kAppliedSeeds = QStringLiteral("appliedOutputOverrideSeeds");

// A stored string equal to a raw value.
template <typename E>
std::optional<E> storedEnum(const UserDefaults& defaults, const QString& key) {
    const auto stored = defaults.storedString(key);
    return stored ? fromRawValue<E>(*stored) : std::nullopt;
}

// A stored string equal to a raw value, else the default.
template <typename E>
E loadEnum(const UserDefaults& defaults, const QString& key, E fallback) {
    return storedEnum<E>(defaults, key).value_or(fallback);
}

// Assigns `value`; true when it differs from what the field held.
template <typename T>
bool assign(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

// The map of a JSON object whose every value is a string, keeping the members that name
// a mode; none when the data is not such an object.
std::optional<OutputOverrides> decodeOverrides(const QVariant& stored) {
    if (stored.metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (std::any_of(object.begin(), object.end(),
                    [](const QJsonValue& v) { return !v.isString(); }))
        return std::nullopt;
    OutputOverrides overrides;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (const auto mode = fromRawValue<OutputMode>(it.value().toString()))
            overrides.insert(it.key(), *mode);
    return overrides;
}

QStringList seedIDs() {
    QStringList ids;
    for (const auto& [id, mode] : outputOverrideSeeds())
        ids.append(id);
    return ids;
}

}  // namespace

const SettingsStore::FlagSpec& SettingsStore::flagSpec(Flag flag) {
    static const FlagSpec specs[] = {
        {"streamingTranscriptionEnabled", true},
        {"paragraphsEnabled", true},
        {"seamReaderEnabled", true},
        {"keepTakeAudio", false},
        {"vocabularyBiasingEnabled", true},
        {"learnNamesFromCorrections", true},
        {"contextBiasingEnabled", false},
        {"showLivePartials", true},
        {"playSounds", true},
        {"handsFreeRecording", false},
        {"showPill", true},
        {"autoPrependSpace", true},
        {"showVerbatimDiffModal", false},
        {"analyticsOptedOut", false},
        {"cloudLocalFallbackEnabled", true},
    };
    static_assert(std::size(specs) == static_cast<std::size_t>(Flag::count));
    return specs[static_cast<int>(flag)];
}

SettingsStore& SettingsStore::shared() {
    static SettingsStore store(UserDefaults::standard(),
                               BackendConfig::current().hasCloudService());
    return store;
}

SettingsStore::SettingsStore(UserDefaults& defaults, bool cloudService)
    : defaults_(defaults),
      hotkey_(loadEnum(defaults, kHotkey, HotkeyChoice::fn)),
      hotkeyStored_(storedEnum<HotkeyChoice>(defaults, kHotkey).has_value()),
      // Only the exact string "local" selects the device.
      transcriptionMode_(defaults.storedString(kTranscriptionMode) == QStringLiteral("local")
                             ? TranscriptionMode::local
                             : TranscriptionMode::cloud),
      cloudService_(cloudService),
      cueSet_(loadEnum(defaults, kCueSet, CueSet::zeph)),
      cueVolume_(std::clamp(defaults.storedNumber(kCueVolume).value_or(0.5), 0.0, 1.0)),
      auditLogRetention_(loadEnum(defaults, kAuditLogRetention, AuditLogRetention::forever)),
      recoveryRetention_(loadEnum(defaults, kRecoveryRetention, RecoveryRetention::oneHour)),
      defaultOutputMode_(loadEnum(defaults, kDefaultOutputMode, OutputMode::verbatim)) {
    for (int i = 0; i < static_cast<int>(Flag::count); ++i) {
        const FlagSpec& spec = flagSpec(static_cast<Flag>(i));
        const QString key = QLatin1String(spec.key);
        // keepTakeAudio takes the platform's Boolean reading; the others a stored Boolean only.
        flags_[i] = static_cast<Flag>(i) == Flag::keepTakeAudio
                        ? defaults.boolValue(key)
                        : defaults.storedBool(key).value_or(spec.defaultValue);
    }
    loadOverrides();
}

void SettingsStore::loadOverrides() {
    const auto stored = decodeOverrides(defaults_.object(kOverrides));
    if (!stored) {
        // Nothing usable: the seeds become the map, replacing whatever was stored.
        perAppOutputOverrides_.clear();
        for (const auto& [id, mode] : outputOverrideSeeds())
            perAppOutputOverrides_.insert(id, mode);
        writeOverrides();
        defaults_.set(kAppliedSeeds, QVariant(seedIDs()));
        return;
    }
    perAppOutputOverrides_ = *stored;
    // A store written before the seeds existed receives none of them.
    QStringList applied = defaults_.contains(kAppliedSeeds)
                              ? defaults_.storedStringArray(kAppliedSeeds).value_or(QStringList())
                              : seedIDs();
    // A seed that is one no more (an id of another system) goes, unless the user changed it.
    const QStringList current = seedIDs();
    bool changed = false;
    for (const QString& id : QStringList(applied)) {
        if (current.contains(id))
            continue;
        applied.removeAll(id);
        const auto it = perAppOutputOverrides_.constFind(id);
        if (it != perAppOutputOverrides_.constEnd() && it.value() == OutputMode::verbatim) {
            perAppOutputOverrides_.remove(id);
            changed = true;
        }
    }
    for (const auto& [id, mode] : outputOverrideSeeds()) {
        if (perAppOutputOverrides_.contains(id) || applied.contains(id))
            continue;
        perAppOutputOverrides_.insert(id, mode);
        applied.append(id);
        changed = true;
    }
    if (changed)
        writeOverrides();
    defaults_.set(kAppliedSeeds, QVariant(applied));
}

void SettingsStore::writeOverrides() {
    QJsonObject object;
    for (auto it = perAppOutputOverrides_.begin(); it != perAppOutputOverrides_.end(); ++it)
        object.insert(it.key(), rawValue(it.value()));
    defaults_.set(kOverrides, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void SettingsStore::store(const QString& key, const QVariant& value, bool changedValue) {
    defaults_.set(key, value);
    if (changedValue)
        emit changed(key);
}

void SettingsStore::setFlag(Flag f, bool value) {
    const bool changedValue = assign(flags_[static_cast<int>(f)], value);
    store(QLatin1String(flagSpec(f).key), value, changedValue);
}

void SettingsStore::setHotkey(HotkeyChoice value) {
    const bool changedValue = assign(hotkey_, value);
    hotkeyStored_ = true;
    store(kHotkey, rawValue(value), changedValue);
    if (changedValue)
        emit hotkeyChanged(value);
}

void SettingsStore::setTranscriptionMode(TranscriptionMode value) {
    if (!cloudService_)
        return;
    const bool changedValue = assign(transcriptionMode_, value);
    store(kTranscriptionMode, rawValue(value), changedValue);
    if (changedValue)
        emit transcriptionModeChanged(value);
}

void SettingsStore::setCueSet(CueSet value) {
    const bool changedValue = assign(cueSet_, value);
    store(kCueSet, rawValue(value), changedValue);
}

void SettingsStore::setCueVolume(double value) {
    const bool changedValue = assign(cueVolume_, value);  // clamped only when loaded
    store(kCueVolume, value, changedValue);
}

void SettingsStore::setAuditLogRetention(AuditLogRetention value) {
    const bool changedValue = assign(auditLogRetention_, value);
    store(kAuditLogRetention, rawValue(value), changedValue);
    if (hooks_.applyAuditLogRetention)
        hooks_.applyAuditLogRetention(value);
}

void SettingsStore::setRecoveryRetention(RecoveryRetention value) {
    const bool changedValue = assign(recoveryRetention_, value);
    store(kRecoveryRetention, rawValue(value), changedValue);
    if (hooks_.applyRecoveryRetention)
        hooks_.applyRecoveryRetention(value);
}

void SettingsStore::setDefaultOutputMode(OutputMode value) {
    const bool changedValue = assign(defaultOutputMode_, value);
    store(kDefaultOutputMode, rawValue(value), changedValue);
}

void SettingsStore::setPerAppOutputOverrides(const OutputOverrides& value) {
    const bool changedValue = assign(perAppOutputOverrides_, value);
    writeOverrides();
    if (changedValue)
        emit changed(kOverrides);
}

void SettingsStore::setKeepTakeAudio(bool value) {
    setFlag(Flag::keepTakeAudio, value);
    if (!value && hooks_.deleteKeptTakes)
        hooks_.deleteKeptTakes();
}

QString SettingsStore::privacySummary(TranscriptionMode mode, bool cloudService) {
    if (mode == TranscriptionMode::cloud) {
        return QStringLiteral(
                   "Voxmire sends audio to OpenAI's %1, or %2 when a dictation carries vocabulary "
                   "hints such as your personal dictionary or while Transcribe while you speak is "
                   "on, over an encrypted connection. Voxmire's servers keep no copy; OpenAI may "
                   "briefly retain audio for abuse monitoring per its API policy and does not "
                   "train "
                   "on it. See Privacy for full detail.")
            .arg(QStringLiteral("gpt-4o-mini-transcribe"), QStringLiteral("gpt-4o-transcribe"));
    }
    const QString network = cloudService
                                ? QStringLiteral(
                                      " Signing in to your account and checking for updates "
                                      "still use the network.")
                                : QString();
    return QStringLiteral(
               "Transcription happens on this computer and the audio is never uploaded.%1 "
               "Requires a processor that can run the on-device model and a one-time %2 model "
               "download.")
        .arg(network, formatByteCount(BuildConfig::modelSize));
}
