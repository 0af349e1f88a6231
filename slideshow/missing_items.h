// Where in a document a lookup was made, in the words both the player and `vellumine-pack
// check` use ("slide 2 "Koi" object 1 (DS_FishConstructor)"), and the player's report of
// what it cannot draw: one line per item, naming the object it belongs to.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document/doc_res_manager.h"
#include "document/load_observer.h"
#include "slideshow/slide_show.h"

namespace vellumine {

// A link's name that names a resource module ("common_res.dll", any case), whose time stamp
// is then the module's item number.
bool IsModuleName(const ds_string& name);
int32_t ModuleItemId(int64_t timeStamp);
// "picture", "mesh", "effect", "mask".
const char* UseName(FileUse use);

// Names from a document, shown as printable text of a sensible length.
std::string PrintableName(const ds_string& text);

// "slide N" (from 1) with its name when it has one, then "layer" (object 0) or "object K"
// (from 1), then the class in brackets; "document" for slide 0.
std::string ObjectPlace(int slide, const std::string& slideName, int object, const std::string& className);

// What a lookup asked for: "picture \"pictures/a.png\"", "effect \"common_res.dll\" item 90".
std::string ItemText(FileUse use, const FileKey& key);

// The player's observer: while slides build, each item that gives nothing to draw is said on
// standard error once, with the object it belongs to.
class MissingItemReporter : public LoadObserver {
 public:
  // The slides of the document being built, for their numbers.
  void BuildingSlides(const std::vector<CountedRef<DS_SlideContainer>>* slides);
  void Building(const DS_SlideContainer& slide, int object) override;
  void Resolved(FileUse use, const FileKey& key, bool usable) override;
  void ResolvedBlob(FileUse use, const ModuleFileBlob& blob, bool usable) override;

 private:
  void Report(FileUse use, const FileKey& key);

  const std::vector<CountedRef<DS_SlideContainer>>* slides_ = nullptr;
  std::string place_;
  std::set<std::pair<int, FileKey>> reported_;
};

}  // namespace vellumine
