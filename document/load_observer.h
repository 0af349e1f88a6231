// What a document load and the building of its slides meet on the way, for tools that report
// on a document (vellumine-pack check) and for the player, which listens while its slides
// build to say what it cannot draw. A watched load decodes its pictures there and then
// (picture_uploads.h); nothing else a load does depends on whether one listens.
#pragma once

#include <cstddef>

#include "document/ds_types.h"

class DS_IOF_Item;
class DS_SlideContainer;
struct FileKey;
struct ModuleFileBlob;

namespace vellumine {

// What a lookup was for. A mask is a picture named by GUID (its key's name is the GUID text).
enum class FileUse { Picture, Mesh, Effect, Mask };

class LoadObserver {
 public:
  virtual ~LoadObserver() = default;

  // Reading. A registered item (slide, layer or object constructor) is about to read its
  // body; the items around it are alive, read up to the field that holds it.
  virtual void ItemStarted(DS_IOF_Item&) {}
  virtual void ItemFinished(DS_IOF_Item&) {}
  // A class name that the registry for `key` ("slides", "light", "constructors") does not
  // hold; its class record starts at `byte`. The load stops with the load error right after.
  virtual void UnknownClass(const char* /*key*/, const ds_string& /*name*/, size_t /*byte*/) {}

  // Building. The slide makes its layer's device objects (object -1) or the render object of
  // its constructor `object` (from 0).
  virtual void Building(const DS_SlideContainer&, int /*object*/) {}
  // A lookup through the document's resource manager, and whether it gave something to draw.
  virtual void Resolved(FileUse, const FileKey&, bool /*usable*/) {}
  // An effect whose stored bytes do not compile here (built for Windows), drawn with the
  // module's own effect of that number instead.
  virtual void Substituted(FileUse, const FileKey&) {}
  // A file an item stores itself instead of linking to it.
  virtual void ResolvedBlob(FileUse, const ModuleFileBlob&, bool /*usable*/) {}
};

// The observer of the loads, on the thread that loads and builds; null in the player.
extern LoadObserver* CurrentLoadObserver;

// Sets the observer for a scope.
class ObservedLoad {
 public:
  explicit ObservedLoad(LoadObserver* observer) : previous_(CurrentLoadObserver) { CurrentLoadObserver = observer; }
  ~ObservedLoad() { CurrentLoadObserver = previous_; }
  ObservedLoad(const ObservedLoad&) = delete;
  ObservedLoad& operator=(const ObservedLoad&) = delete;

 private:
  LoadObserver* previous_;
};

}  // namespace vellumine
