// The player with a clock the test sets: frame times step exactly as the test says.
#pragma once

#include "app/application.h"

namespace vellumine::test {

class FixedClock : public CMoireScreensaver {
 public:
  double now = 0;

 protected:
  double ClockSeconds() const override { return now; }
};

}  // namespace vellumine::test
