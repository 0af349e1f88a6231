// The player with a clock the test sets: frame times step exactly as the test says.
#pragma once

#include <string>

#include "app/application.h"
#include "platform/d3d9/recording_device.h"

namespace vellumine::test {

class FixedClock : public CMoireScreensaver {
 public:
  double now = 0;

  // Plays `document` in a test window on one recorded device of 320 x 240, its resources made
  // and restored and its timer started, as the host does before the first frame.
  d3d9::RecordingDevice* PlayOnRecordingDevice(const std::string& document) {
    runMode = RunMode::TestWindow;
    documentPath = document;
    d3d9::RecordingDevice* device = d3d9::CreateRecordingDevice(320, 240);
    screens.emplace_back();
    screens[0].device = device;
    ActivateUnit(0);
    screens[0].resourcesCreated = SUCCEEDED(CreateDeviceResources());
    RestoreDeviceResources();
    screens[0].resourcesRestored = true;
    StartTimer();
    return device;
  }

 protected:
  double ClockSeconds() const override { return now; }
};

}  // namespace vellumine::test
