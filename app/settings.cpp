/*
 * Keeps the stretch setting in memory after its first read, and writes settings to the store only
 * when asked to.
 */
#include "app/settings.h"

namespace {

struct StretchSetting {
  uint32_t value = kDefaultStretchPicture;
  bool read = false;
};
StretchSetting stretchSetting;

}  // namespace

uint32_t ReadStretchSetting() {
  if (!stretchSetting.read) {
    stretchSetting.value = kDefaultStretchPicture;
    ReadSetting(stretchSetting.value, kStretchPictureValue);
    stretchSetting.read = true;
  }
  return stretchSetting.value;
}

void StoreStretchSetting(uint32_t flag) {
  // Marks the value as read, so that flag, set next, is what later reads return without going back
  // to the store.
  ReadStretchSetting();
  stretchSetting.value = flag;
  WriteSetting(kStretchPictureValue, flag);
}

void ForgetStretchSetting() { stretchSetting = {}; }

void OverrideStretchSetting(uint32_t flag) { stretchSetting = {flag, true}; }

bool StoreSettingIfDifferent(std::string_view valueName, uint32_t number, uint32_t defaultValue) {
  uint32_t stored = defaultValue;
  ReadSetting(stored, valueName);
  if (stored == number) return false;
  WriteSetting(valueName, number);
  // Without this, a stretch value read earlier would hide the new one.
  if (valueName == kStretchPictureValue) stretchSetting = {number, true};
  return true;
}
