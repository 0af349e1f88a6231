// The render objects' costs for the --fps overlay: each update and draw call booked to the
// stored class of the constructor its render object was made from.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "host/statistics_overlay.h"
#include "objects/render_cost.h"

namespace vellumine {

class RenderObjectCosts : public RenderCostMeter {
 public:
  // The thread's CPU clock: the time the calls themselves took, whatever else runs.
  double Now() override;
  void Add(const DS_ABObj& object, double seconds) override;
  // The period's costs averaged over its frames, dearest first (equal costs by name); the
  // next period starts empty.
  std::vector<ClassCost> EndPeriod(uint64_t frames);

 private:
  // Stored class names are static texts: one entry per class, keyed by the text's address.
  std::map<const char16_t*, double> seconds_;
};

}  // namespace vellumine
