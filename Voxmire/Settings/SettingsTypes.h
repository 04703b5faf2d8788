#pragma once

#include <QtGlobal>

#include "Support/RawEnum.h"

// `forever` names a retention value here; Qt defines it as a loop keyword.
#undef forever

// The enumerations of the settings store.
namespace SettingsTypes {
enum class HotkeyChoice { fn, rightAlt, ctrlAlt };
enum class TranscriptionMode { cloud, local };
enum class AuditLogRetention { days7, days30, days90, forever, off };
enum class RecoveryRetention { off, oneHour, oneDay };
}  // namespace SettingsTypes

// The sound-cue sets; their sounds belong to the sound player.
enum class CueSet { zeph, chime, droplet, classic };

template <>
struct RawEnumTokens<SettingsTypes::HotkeyChoice> {
    using E = SettingsTypes::HotkeyChoice;
    static constexpr std::array<std::pair<E, const char*>, 3> tokens{
        {{E::fn, "fn"}, {E::rightAlt, "right_opt"}, {E::ctrlAlt, "ctrl_opt"}}};
};

template <>
struct RawEnumTokens<SettingsTypes::TranscriptionMode> {
    using E = SettingsTypes::TranscriptionMode;
    static constexpr std::array<std::pair<E, const char*>, 2> tokens{
        {{E::cloud, "cloud"}, {E::local, "local"}}};
};

template <>
struct RawEnumTokens<SettingsTypes::AuditLogRetention> {
    using E = SettingsTypes::AuditLogRetention;
    static constexpr std::array<std::pair<E, const char*>, 5> tokens{{{E::days7, "7d"},
                                                                      {E::days30, "30d"},
                                                                      {E::days90, "90d"},
                                                                      {E::forever, "forever"},
                                                                      {E::off, "off"}}};
};

template <>
struct RawEnumTokens<SettingsTypes::RecoveryRetention> {
    using E = SettingsTypes::RecoveryRetention;
    static constexpr std::array<std::pair<E, const char*>, 3> tokens{
        {{E::off, "off"}, {E::oneHour, "1h"}, {E::oneDay, "1d"}}};
};

template <>
struct RawEnumTokens<CueSet> {
    static constexpr std::array<std::pair<CueSet, const char*>, 4> tokens{
        {{CueSet::zeph, "zeph"},
         {CueSet::chime, "chime"},
         {CueSet::droplet, "droplet"},
         {CueSet::classic, "classic"}}};
};
