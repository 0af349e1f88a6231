// --render: the real frame code on an off-screen device with a fixed clock, writing PNGs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/photo_show.h"

namespace vellumine {

struct RenderRequest {
  std::string pattern;       // "%t" becomes the time with three decimals, "%s" the slide number
  std::vector<double> times;
  int width = 640;
  int height = 480;
  std::string document;      // empty: the embedded one
  std::string scene;         // a JSON scene instead, built in memory
  size_t startSlide = 0;     // the slide at time 0 (0-based), shown at once
  bool startSlideGiven = false;
  // One frame per slide, each at the middle of its show time after it starts (times unused).
  bool eachSlide = false;
  bool showProgress = false; // a line on standard error while the steps run
  int localTime = -1;         // seconds after midnight at the first step; -1: the machine's
  bool statistics = false;    // the --fps overlay on every frame
  std::optional<PhotoOptions> photos;  // the photos of a folder instead of a document
};

// Returns the process exit status.
int RenderToFiles(const RenderRequest& request);

}  // namespace vellumine
