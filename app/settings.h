// The application's stored settings: the sound and picture values of the configuration
// dialogs, in the host's settings key (host/screen_settings.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "host/screen_settings.h"

// Value names. The first four carry the quote characters as part of the name.
inline constexpr std::string_view kSoundVolumeValue = "\"SoundVolume\"";
inline constexpr std::string_view kSoundBalanceValue = "\"SoundBalance\"";
inline constexpr std::string_view kMuteSoundValue = "\"MuteSound\"";
inline constexpr std::string_view kStretchPictureValue = "\"StretchPicture\"";

inline constexpr uint32_t kDefaultSoundVolume = 100;
inline constexpr uint32_t kDefaultSoundBalance = 50;
inline constexpr uint32_t kDefaultMuteSound = 0;
inline constexpr uint32_t kDefaultStretchPicture = 1;

// The "StretchPicture" value, read from the settings once per process (1 when absent).
uint32_t ReadStretchSetting();
// Remembers flag as the stretch value and writes it.
void StoreStretchSetting(uint32_t flag);
// Back to "not read yet", as at process start.
void ForgetStretchSetting();
// The stretch value for the rest of the process, as if read, without writing it (--stretch).
void OverrideStretchSetting(uint32_t flag);

// Writes number under valueName unless the value in effect (the stored one, or defaultValue
// when none is stored) is number already; true when it wrote.
bool StoreSettingIfDifferent(std::string_view valueName, uint32_t number, uint32_t defaultValue);
