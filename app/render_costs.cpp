/*
 * Adds up CPU seconds per constructor class as calls are booked, then turns the sums into a sorted
 * list of milliseconds per frame.
 */
#include "app/render_costs.h"

#include <time.h>

#include <algorithm>
#include <string>

#include "objects/geometry.h"

namespace vellumine {

double RenderObjectCosts::Now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void RenderObjectCosts::Add(const DS_ABObj& object, double seconds) {
  static constexpr char16_t kUnnamed[] = u"(no constructor)";
  // A class seen for the first time starts at zero. Objects without an owner share one entry,
  // because the static kUnnamed keeps one address.
  seconds_[object.owner ? object.owner->StoredClassName() : kUnnamed] += seconds;
}

std::vector<ClassCost> RenderObjectCosts::EndPeriod(uint64_t frames) {
  std::vector<ClassCost> costs;
  for (const auto& [name, seconds] : seconds_) {
    std::string text;
    for (const char16_t* c = name; *c; ++c) text += *c < 0x80 ? char(*c) : '?';
    // 0.5 s over 100 frames gives 5 ms; zero frames give 0 rather than a division by zero.
    costs.push_back({text, frames ? seconds * 1000.0 / double(frames) : 0.0});
  }
  std::sort(costs.begin(), costs.end(), [](const ClassCost& a, const ClassCost& b) {
    return a.millisecondsPerFrame != b.millisecondsPerFrame ? a.millisecondsPerFrame > b.millisecondsPerFrame
                                                            : a.name < b.name;
  });
  seconds_.clear();
  return costs;
}

}  // namespace vellumine
