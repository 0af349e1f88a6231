/*
 * Runs a document through the player's load and slide building while an observer records which
 * files were asked for, from which slide and object, and whether they could be used. Lookups that
 * failed are then diagnosed by decoding or searching again, since the first attempt reported only
 * success or failure. CheckDocument drives this in a fixed order: device, observer, load, build,
 * start, diagnose, count. The resulting CheckReport is plain data that Text, Json and ExitStatus
 * read without touching the device or the document.
 */
#include "tools/check.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <span>
#include <tuple>

#include "document/current.h"
#include "document/doc_res_manager.h"
#include "document/file_read.h"
#include "document/guid.h"
#include "document/json.h"
#include "document/load_observer.h"
#include "document/resource_table.h"
#include "platform/d3d9/gl_device.h"
#include "platform/d3d9/recording_device.h"
#include "platform/d3dx9/picture.h"
#include "platform/d3dx9/xfile.h"
#include "slideshow/document_load.h"
#include "slideshow/missing_items.h"

namespace fs = std::filesystem;

namespace vellumine::pack {
namespace {

std::string Printable(const ds_string& text) { return PrintableName(text); }

// For a key that names a module, the timeStamp slot carries the item number; this turns it back
// into that number.
int32_t ItemId(int64_t timeStamp) { return ModuleItemId(timeStamp); }

// The file a problem is about, as plain values: a name, and a module's item number.
void SetFile(CheckProblem& problem, FileUse use, const FileKey& key) {
  problem.file = Printable(key.name);
  // A mask's key name is a GUID, so masks are kept out of the module test and get no item number.
  if (use != FileUse::Mask && IsModuleName(key.name)) problem.item = ItemId(key.timeStamp);
}

void SetFile(CheckProblem& problem, const ModuleFileBlob& blob) {
  // A blob is identified by its own name when it has one, otherwise by module and resource number;
  // only the second form sets an item.
  problem.file = Printable(blob.name.empty() ? blob.moduleName : blob.name);
  if (blob.name.empty()) problem.item = blob.resourceId;
}

// The file as a person reads it: "pictures/a.png", "common_res.dll" item 5, a mask's GUID.
std::string FileText(const CheckProblem& p) {
  if (p.use == "mask") return p.file;
  // This tests whether the optional is set, not its value, so item 0 still prints as " item 0".
  return "\"" + p.file + "\"" + (p.item ? " item " + std::to_string(*p.item) : std::string());
}

// Why a lookup that gave nothing to draw gave nothing: the same decoders and module search the
// player used, asked again for their reason.
struct Diagnosis {
  // kind is copied into CheckProblem::kind, where Verb and the JSON output use it, so a new kind
  // needs wording in Verb too.
  std::string kind;
  std::string detail;
};

// Call this after a lookup has already come up empty. It does not search the module for the item
// again: once the module loads, the item is taken to be the missing part.
Diagnosis FromModule(const ds_string& module, const char* type, int32_t id) {
  std::string why;
  if (!LoadResourceModule(module, &why)) {
    // With the module absent, an item in the executable stands in for it. If that item exists and
    // the lookup still failed, the item is at fault, so the kind is not module-missing and
    // CheckDocument will not advise supplying the module file.
    if (!FindExecutableResource(type, id).empty())
      return {"module-item-missing", "module not found (" + why + "), and the executable's own " + type + " item " +
                                         std::to_string(id) + " does not serve"};
    return {"module-missing", "module not found: " + why};
  }
  return {"module-item-missing", "\"" + Printable(module) + "\" has no " + type + " item " + std::to_string(id)};
}

Diagnosis NotInDocument() { return {"file-missing", "the document holds no file of that name"}; }

// Empty when the bytes decode: then the device, not the file, refused them.
std::optional<Diagnosis> PictureBytes(std::span<const uint8_t> bytes) {
  d3dx::Image image;
  d3dx::PictureInfo info;
  std::string error;
  if (d3dx::DecodePicture(bytes.data(), bytes.size(), image, info, &error)) return std::nullopt;
  // The decoder may fail without a message, so a fixed text keeps the detail from being empty.
  return Diagnosis{"picture-undecodable", error.empty() ? "the decoder refuses it" : error};
}

// One picture file as the texture cache takes it: inline bytes, else a file on this machine
// (a named blob) or the module's item (the executable's when the module is not found).
std::optional<Diagnosis> PictureBlob(const ModuleFileBlob& blob) {
  if (!blob.name.empty()) {
    if (!blob.data.empty()) return PictureBytes(blob.data);
    std::vector<uint8_t> bytes;
    // Whatever makes this read fail, the result is file-missing; bytes that were read but do not
    // decode get the decoder's reason instead.
    if (!ReadRegularFile(ToUtf8(blob.name), d3dx::kPictureMaxFileBytes, bytes))
      return Diagnosis{"file-missing", "the document holds no bytes for it and this machine has no such file"};
    return PictureBytes(bytes);
  }
  std::optional<Diagnosis> stored;
  // A decode failure of the inline bytes is held back here, because the module's item may still
  // provide a good picture.
  if (!blob.data.empty()) {
    stored = PictureBytes(blob.data);
    if (!stored) return std::nullopt;
  }
  auto bytes = FindModuleResource(blob.moduleName, "DDS", blob.resourceId);
  if (!bytes.empty()) return PictureBytes(bytes);
  // When the module has nothing either, the fault in the stored bytes is the more useful reason,
  // so it wins over the missing module.
  return stored ? *stored : FromModule(blob.moduleName, "DDS", blob.resourceId);
}

// Walks the key's blobs, which are the frames of one picture, and reports the first that fails.
// Later bad frames show up only after the earlier one is corrected.
Diagnosis Picture(DS_DocResManager& manager, const FileKey& key) {
  auto found = manager.fileData.find(key);
  if (found == manager.fileData.end() || found->second.empty())
    return IsModuleName(key.name) ? FromModule(key.name, "DDS", ItemId(key.timeStamp)) : NotInDocument();
  const auto& blobs = found->second;
  for (size_t i = 0; i < blobs.size(); ++i)
    if (auto diagnosis = PictureBlob(blobs[i])) {
      // Frames are numbered from 1 and only when there are several: with three blobs and a failure
      // at i = 1 the detail starts "frame 2: ".
      if (blobs.size() > 1) diagnosis->detail = "frame " + std::to_string(i + 1) + ": " + diagnosis->detail;
      return *diagnosis;
    }
  // Reached when each blob decodes on its own, which leaves the making of the texture as the step
  // that failed.
  return {"picture-undecodable", "it decodes, but no texture could be made of it"};
}

// Returns a diagnosis even when the mesh reads well, because callers come here only for a mesh
// that has already failed. The checks run from reading, to faces, to buffers.
Diagnosis MeshBytes(std::span<const uint8_t> bytes) {
  d3dx::MeshData mesh;
  std::string error;
  if (!d3dx::LoadXFile(bytes.data(), bytes.size(), mesh, &error))
    return {"mesh-unloadable", error.empty() ? "the X reader refuses it" : error};
  if (mesh.FaceCount() == 0) return {"mesh-unloadable", "it has no faces"};
  return {"mesh-unloadable", "it reads, but no vertex and index buffers could be made of it"};
}

// Looks at the first blob only, whereas Effect takes the last one; an empty blob there counts as
// the document holding no file.
Diagnosis Mesh(DS_DocResManager& manager, const FileKey& key) {
  auto found = manager.fileData.find(key);
  if (found == manager.fileData.end() || found->second.empty() || found->second.front().data.empty())
    return IsModuleName(key.name) ? FromModule(key.name, "DDS", ItemId(key.timeStamp)) : NotInDocument();
  return MeshBytes(found->second.front().data);
}

// As MeshFromBlob takes a stored mesh: the inline bytes, else the module's item when the
// module loads, else a file on this machine.
Diagnosis MeshBlob(const ModuleFileBlob& blob) {
  if (!blob.data.empty()) return MeshBytes(blob.data);
  // Once the module loads, its answer is final: a missing item is reported without trying the file
  // on this machine.
  if (LoadResourceModule(blob.moduleName)) {
    auto bytes = FindModuleResource(blob.moduleName, "DDS", blob.resourceId);
    if (bytes.empty()) return FromModule(blob.moduleName, "DDS", blob.resourceId);
    return MeshBytes(bytes);
  }
  // With no inline bytes, no module and no file name there is nowhere left to look, so the
  // module's failure is the reason given.
  if (blob.name.empty()) return FromModule(blob.moduleName, "DDS", blob.resourceId);
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(ToUtf8(blob.name), d3dx::kXFileMaxBytes, bytes))
    return {"file-missing", "the document holds no bytes for it and this machine has no such file"};
  return MeshBytes(bytes);
}

// Compiles the stored effect a second time just to obtain the compiler's messages. It needs
// CurrentDevice to be set, so it must run while CheckDevice is alive.
Diagnosis Effect(DS_DocResManager& manager, const FileKey& key) {
  auto found = manager.fileData.find(key);
  if (found == manager.fileData.end() || found->second.empty() || found->second.back().data.empty())
    return IsModuleName(key.name) ? FromModule(key.name, "RCDATA", ItemId(key.timeStamp)) : NotInDocument();
  const std::vector<uint8_t>& data = found->second.back().data;
  ComPtr<ID3DXEffect> effect;
  ComPtr<ID3DXBuffer> errors;
  D3DXCreateEffect(CurrentDevice, data.data(), UINT(data.size()), nullptr, nullptr, 0, nullptr, effect.Put(),
                   errors.Put());
  // The message is a C string with its terminator counted, so a size of 1 means an empty text and
  // the general reason below is used.
  if (errors && errors->GetBufferSize() > 1)
    return {"effect-uncompilable", std::string(static_cast<const char*>(errors->GetBufferPointer()))};
  return {"effect-uncompilable", "no effect could be made of it"};
}

// The place that lookups are charged to. The defaults, slide 0 and object -1, match CheckProblem's
// values for the document as a whole.
struct Context {
  int slide = 0;
  std::string slideName;
  int object = -1;
  std::string className;
};

// One recorded lookup. key is filled even when blob is set, so that repeated failures can be told
// apart by key alone.
struct Resolution {
  Context where;
  FileUse use;
  FileKey key;
  std::optional<ModuleFileBlob> blob;  // a file the object stores itself
};

// Listens to the player's load and build, and keeps where each lookup came from.
class Collector : public LoadObserver {
 public:
  // Counts slides and objects as they are read, because during the load there is no finished slide
  // list to take numbers from.
  void ItemStarted(DS_IOF_Item& item) override {
    if (auto* slide = dynamic_cast<DS_SlideContainer*>(&item)) {
      ++slidesRead_;
      // Object numbers start again in each slide; without this reset they would run on through the
      // document.
      objectsRead_ = 0;
      reading_ = slide;
    } else if (dynamic_cast<DS_ABObj_Constructor*>(&item)) {
      ++objectsRead_;
    }
  }
  void ItemFinished(DS_IOF_Item& item) override {
    // Dropped when the slide is done, so that UnknownClass does not take a name from a slide that
    // is no longer being read.
    if (&item == reading_) reading_ = nullptr;
  }
  void UnknownClass(const char* key, const ds_string& name, size_t byte) override {
    CheckProblem problem;
    problem.kind = "unknown-class";
    problem.className = Printable(name);
    problem.byte = byte;
    if (std::string(key) == "slides") {
      // The unknown item itself has not been counted, hence the + 1: after two slides were read,
      // an unknown class in the slide list is slide 3.
      problem.slide = slidesRead_ + 1;
    } else {
      problem.slide = slidesRead_;
      if (reading_) problem.slideName = Printable(reading_->name.value);
      // A light is the slide's layer, numbered 0; anything else is the object after the last one
      // counted.
      problem.object = std::string(key) == "light" ? 0 : objectsRead_ + 1;
    }
    problem.detail = "unknown class \"" + problem.className + "\" at byte " + std::to_string(byte) +
                     "; the rest of the document was not checked";
    // Only remembered here. CheckDocument reports it if the load then throws, in place of the
    // exception's own text.
    unknown = problem;
  }

  // Sets the place for the Resolved and ResolvedBlob calls that follow, until the next Building
  // call. object counts from 0 with -1 for the layer, so + 1 gives the report's numbering: -1
  // becomes 0 and 0 becomes 1.
  void Building(const DS_SlideContainer& slide, int object) override {
    where_ = {};
    // slides is null until CheckDocument sets it after the load; before that the slide number
    // stays 0.
    if (slides)
      for (size_t i = 0; i < slides->size(); ++i)
        if ((*slides)[i].Get() == &slide) where_.slide = int(i + 1);
    where_.slideName = Printable(slide.name.value);
    where_.object = object + 1;
    if (object < 0) {
      if (slide.light) where_.className = Printable(slide.light->StoredClassName());
    } else if (size_t(object) < slide.constructors.size() && slide.constructors[object]) {
      where_.className = Printable(slide.constructors[object]->StoredClassName());
    }
  }
  void Resolved(FileUse use, const FileKey& key, bool usable) override {
    if (key.name.empty()) return;  // links to nothing: nothing asked for
    // The use is part of the entry, so a file asked for as picture and as mesh counts in both
    // totals, while repeats of the same use count once.
    checked.insert({int(use), key});
    (usable ? drawn : failures).push_back({where_, use, key, std::nullopt});
  }
  void Substituted(FileUse, const FileKey& key) override { substituted.insert(key); }
  // A usable blob is counted but not added to drawn, so the later passes for partial pictures and
  // Windows differences do not see files that objects store themselves.
  void ResolvedBlob(FileUse use, const ModuleFileBlob& blob, bool usable) override {
    if (blob.name.empty() && blob.moduleName.empty() && blob.data.empty()) return;
    // Builds a key for a file that has none of its own: module and number when unnamed, else the
    // name with 0.
    FileKey key = blob.name.empty() ? FileKey{blob.moduleName, blob.resourceId} : FileKey{blob.name, 0};
    checked.insert({int(use), key});
    if (!usable) failures.push_back({where_, use, key, blob});
  }

  const std::vector<CountedRef<DS_SlideContainer>>* slides = nullptr;  // the loaded ones, for their numbers
  std::optional<CheckProblem> unknown;
  std::set<std::pair<int, FileKey>> checked;
  std::vector<Resolution> failures;
  std::vector<Resolution> drawn;
  std::set<FileKey> substituted;

 private:
  int slidesRead_ = 0;
  int objectsRead_ = 0;
  const DS_SlideContainer* reading_ = nullptr;
  Context where_;
};

// The off-screen device of --render; without GL, a device that draws nothing, on which
// pictures and meshes still load as they would and only the effects' shaders go uncompiled.
class CheckDevice {
 public:
  CheckDevice() {
    // The last argument 0 keeps a video driver that is already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (FAILED(d3d9::CreateOffscreenDevice(256, 256, &device_)) || !device_) {
      device_ = d3d9::CreateRecordingDevice(256, 256);
      gl_ = false;
    }
    // CurrentDevice is global, so the earlier value is kept and put back in the destructor.
    previous_ = CurrentDevice;
    CurrentDevice = device_;
  }
  ~CheckDevice() {
    // Restored before the release, so that CurrentDevice does not point at a device that is gone.
    CurrentDevice = previous_;
    if (device_) device_->Release();
  }
  // A copy would release the same device a second time and restore CurrentDevice twice.
  CheckDevice(const CheckDevice&) = delete;
  CheckDevice& operator=(const CheckDevice&) = delete;
  bool Gl() const { return gl_; }

 private:
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DDevice9* previous_ = nullptr;
  bool gl_ = true;
};

// A mask's bytes are gone once the load has made its texture: read from the stored form.
Diagnosis Mask(const fs::path& input, const FileKey& key) {
  GUID wanted;
  if (!GuidFromString(key.name, wanted)) return NotInDocument();
  try {
    std::vector<uint8_t> bytes = ReadDocumentFile(input.string());
    SceneDocument stored = ReadSceneDocument(bytes);
    for (const StoredGuidTexture& entry : stored.manager->storedGuidTextures) {
      GUID guid;
      // Entries whose GUID text does not parse are skipped rather than ending the search.
      if (!GuidFromString(entry.guid, guid) || !(guid == wanted)) continue;
      if (auto diagnosis = PictureBytes(entry.file.data)) return *diagnosis;
      break;
    }
  } catch (const std::exception&) {
  }
  // Shared end for three cases: the stored bytes decode, no entry carries this GUID, or reading
  // the document threw.
  return {"picture-undecodable", "no texture could be made of it"};
}

// A problem of kind at the place a lookup was made, about the file it asked for.
CheckProblem ProblemAt(const Resolution& r, std::string kind, std::string detail) {
  CheckProblem problem;
  problem.kind = std::move(kind);
  problem.detail = std::move(detail);
  problem.slide = r.where.slide;
  problem.slideName = r.where.slideName;
  problem.object = r.where.object;
  problem.className = r.where.className;
  problem.use = UseName(r.use);
  // A blob the object stores itself knows whether it is a file or a module item, so it is
  // preferred to the key made from it.
  if (r.blob)
    SetFile(problem, *r.blob);
  else
    SetFile(problem, r.use, r.key);
  return problem;
}

// The module items a document stores its own bytes for.
std::set<FileKey> StoredKeys(const fs::path& input) {
  std::set<FileKey> keys;
  try {
    SceneDocument stored = ReadSceneDocument(ReadDocumentFile(input.string()));
    for (const auto* table : {&stored.manager->storedImages, &stored.manager->storedFiles})
      for (const StoredBlobsEntry& entry : *table)
        for (const ModuleFileBlob& blob : entry.blobs)
          if (!blob.data.empty()) keys.insert(entry.key);
  } catch (const std::exception&) {
  }
  return keys;
}

// Where a Windows screensaver's document draws here otherwise than on Windows, where the
// modules were never loaded: every item came from the document's own bytes or from the
// screensaver's own resources.
void ListWindowsDifferences(const fs::path& input, const Collector& collector, CheckReport& report) {
  const std::set<FileKey> stored = StoredKeys(input);
  std::set<std::tuple<int, int, int, FileKey>> listed;
  for (const Resolution& r : collector.drawn) {
    // Lists each combination of slide, object, use and file once, however often the player asked
    // for it.
    if (!listed.insert({r.where.slide, r.where.object, int(r.use), r.key}).second) continue;
    // Starts with empty kind and detail; each branch below fills both or leaves by continue, so no
    // blank note reaches the report.
    CheckProblem note = ProblemAt(r, {}, {});
    if (r.use == FileUse::Effect && collector.substituted.count(r.key)) {
      note.kind = "effect-replaced";
      note.detail = "the document's effect was compiled for Windows and cannot run here, so Vellumine's own effect "
                    "of that number draws it; it may look a little different. Nothing needs doing.";
    } else if (IsModuleName(r.key.name) && !stored.count(r.key) &&
               (r.use == FileUse::Picture || r.use == FileUse::Mesh)) {
      const int32_t id = ItemId(r.key.timeStamp);
      const ResourceTable* module = LoadResourceModule(r.key.name);
      if (!module || module->Find("DDS", id).empty()) continue;  // the screensaver's own item: as on Windows
      note.kind = "module-item-supplied";
      // Tells apart two outcomes on Windows: if the screensaver has a "DDS" item of the same
      // number, that one was shown, otherwise nothing was.
      const ResourceTable* own = DocumentResources();
      note.detail = std::string("the document does not carry this item, so the Windows screensaver showed ") +
                    (own && !own->Find("DDS", id).empty() ? "its own item of that number" : "nothing") +
                    " here; it is drawn from " + module->Path() + ".";
    } else {
      continue;
    }
    report.differences.push_back(std::move(note));
  }
}

}  // namespace

// Runs the whole check and returns a report even when the document cannot be loaded. Failures are
// diagnosed after all slides are built and started, so the list of lookups is complete by then.
CheckReport CheckDocument(const fs::path& input) {
  CheckReport report;
  report.document = input.string();
  // Declared before the document, so it is destroyed after it: objects that hold textures or
  // buffers go while the device still exists.
  CheckDevice device;
  report.effectsCompiled = device.Gl();
  Collector collector;
  // Connects the collector to the load before it begins, and stays in scope for the building and
  // starting of slides below.
  ObservedLoad observed(&collector);

  SceneDocument document;
  try {
    // The player's own load of a --document file (a document or a player executable).
    document = LoadSceneDocument(input.string(), true);
  } catch (const std::exception& error) {
    report.complete = false;
    // An unknown class explains the stop better than the exception does and carries slide, object
    // and byte, so it replaces the general message.
    if (collector.unknown) {
      report.problems.push_back(*collector.unknown);
    } else {
      CheckProblem problem;
      problem.kind = "unreadable";
      problem.detail = std::string("the document cannot be read: ") + error.what();
      report.problems.push_back(problem);
    }
    return report;
  }

  DS_SlideShow_Light& root = *document.root;
  // From here Building can turn a slide's address into its number. The collector points at this
  // list, so the list must stay in place while slides are built.
  collector.slides = &root.slides;
  // Empty slots count as slides here, which keeps the total in line with the slide numbers;
  // objects are counted from the slots that are filled.
  report.slides = root.slides.size();
  for (auto& slide : root.slides)
    if (slide) report.objects += slide->constructors.size();
  if (root.slides.empty()) {
    CheckProblem problem;
    problem.kind = "no-slides";
    problem.detail = "the document has no slides: the player shows black";
    report.problems.push_back(problem);
  }
  // As the player's first restore builds every slide, and as each becomes current.
  for (auto& slide : root.slides)
    if (slide) slide->BuildRenderObjects();
  for (auto& slide : root.slides)
    if (slide) {
      // Called by hand so that lookups made by StartSlide are charged to this slide's layer rather
      // than to the last object built.
      collector.Building(*slide, -1);
      root.StartSlide(*slide);
    }

  DS_DocResManager& manager = *document.manager;
  std::set<std::tuple<int, int, int, FileKey>> reported;
  for (const Resolution& failure : collector.failures) {
    // Building and starting a slide may both ask for the same file. One failure is kept per slide,
    // object, use and key, so the same bad file in two objects gives two problems.
    if (!reported.insert({failure.where.slide, failure.where.object, int(failure.use), failure.key}).second) continue;
    Diagnosis diagnosis;
    if (failure.blob && failure.use == FileUse::Mesh) {
      diagnosis = MeshBlob(*failure.blob);
    } else if (failure.blob) {
      auto found = PictureBlob(*failure.blob);
      // No diagnosis means the bytes decoded, which leaves the texture as the part that failed.
      diagnosis = found ? *found : Diagnosis{"picture-undecodable", "it decodes, but no texture could be made of it"};
    } else if (failure.use == FileUse::Picture) {
      diagnosis = Picture(manager, failure.key);
    } else if (failure.use == FileUse::Mesh) {
      diagnosis = Mesh(manager, failure.key);
    } else if (failure.use == FileUse::Effect) {
      diagnosis = Effect(manager, failure.key);
    } else {
      diagnosis = Mask(input, failure.key);
    }
    // Only this kind gets the advice, since supplying a module file does not help when the module
    // was found but lacks the item.
    if (diagnosis.kind == "module-missing")
      diagnosis.detail += ". To draw it, put the module file beside the document" +
                          (UserModuleDirectory().empty() ? std::string() : " or in " + UserModuleDirectory());
    report.problems.push_back(ProblemAt(failure, diagnosis.kind, diagnosis.detail));
  }
  // Pictures that draw only in part: a JPEG cut short shows grey where its data ends.
  std::set<FileKey> partial;
  for (const Resolution& r : collector.drawn) {
    if (r.use != FileUse::Picture || partial.count(r.key)) continue;
    auto found = manager.fileData.find(r.key);
    if (found == manager.fileData.end()) continue;
    for (const ModuleFileBlob& blob : found->second) {
      std::string why;
      // Blobs without inline bytes are passed over; only data carried in the document is tested
      // for being whole.
      if (blob.data.empty() || d3dx::PictureIsWhole(blob.data.data(), blob.data.size(), &why)) continue;
      partial.insert(r.key);
      report.problems.push_back(ProblemAt(r, "picture-incomplete", why));
      break;
    }
  }
  if (const ResourceTable* file = DocumentResources(); file && file->FileKind() == ResourceTable::Kind::Windows) {
    report.windows = true;
    ListWindowsDifferences(input, collector, report);
  }
  // Totals count distinct files per use, not lookups: one picture on three slides adds 1. Masks
  // fall into the last branch and count as pictures.
  for (const auto& [use, key] : collector.checked) {
    if (use == int(FileUse::Mesh)) ++report.meshes;
    else if (use == int(FileUse::Effect)) ++report.effects;
    else ++report.pictures;
  }
  return report;
}

int CheckReport::ExitStatus() const {
  // Problems outrank the missing GL context, so a run with both returns 1, and 3 means no problem
  // was found.
  if (!problems.empty()) return 1;
  return effectsCompiled ? 0 : 3;
}

namespace {

std::string Where(const CheckProblem& p) { return ObjectPlace(p.slide, p.slideName, p.object, p.className); }

// Kinds that concern the document, such as "no-slides" or "unreadable", do not come here, because
// Text prints just the detail when use is empty.
std::string Verb(const std::string& kind) {
  if (kind == "picture-undecodable") return "does not decode";
  if (kind == "picture-incomplete") return "decodes only in part";
  if (kind == "mesh-unloadable") return "does not load";
  if (kind == "effect-uncompilable") return "does not compile";
  if (kind == "file-missing") return "resolves to nothing";
  return "is not available";  // module-missing, module-item-missing
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Problems come first, then differences, then one summary line, which is present even when there
// is nothing to report.
std::string CheckReport::Text() const {
  std::string text;
  for (const CheckProblem& p : problems) {
    text += Where(p) + ": ";
    std::string detail = p.detail;  // one line, whatever a decoder said
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative, pass the
    // < 0x20 test and be turned into spaces.
    for (char& c : detail)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    if (p.use.empty()) text += detail;
    else text += p.use + " " + FileText(p) + " " + Verb(p.kind) + ": " + detail;
    text += "\n";
  }
  for (const CheckProblem& p : differences)
    text += Where(p) + ": " + p.use + " " + FileText(p) + (p.kind == "effect-replaced" ? " is replaced" : " is drawn otherwise") +
            ": " + p.detail + "\n";
  std::string checked = "checked " + Plural(slides, "slide", "slides") + ", " + Plural(objects, "object", "objects") +
                        ", " + Plural(pictures, "picture", "pictures") + ", " + Plural(meshes, "mesh", "meshes") + ", " +
                        Plural(effects, "effect", "effects");
  text += document + ": ";
  if (!complete) {
    const bool unreadable = problems.size() == 1 && problems.front().kind == "unreadable";
    // The + binds tighter than ?:, so the closing words belong to the second choice only: "not
    // checked", or "1 problem; the rest was not checked".
    text += unreadable ? "not checked" : Plural(problems.size(), "problem", "problems") + "; the rest was not checked";
  } else {
    if (!problems.empty()) text += Plural(problems.size(), "problem", "problems");
    else text += effectsCompiled ? "everything draws" : "nothing found that does not draw";
    text += "; " + checked;
  }
  if (windows)
    text += "; a Windows screensaver, " + (differences.empty() ? std::string("drawn as on Windows")
                                                                : Plural(differences.size(), "difference", "differences") +
                                                                      " from Windows");
  if (!effectsCompiled) text += "; no GL context could be made, so effects were not compiled";
  return text + "\n";
}

// Writes the same keys for every entry, with a default Value() where a field does not apply, so a
// reader can rely on each key being there.
std::string CheckReport::Json() const {
  using json::Value;
  auto number = [](size_t n) { return Value::MakeNumber(std::to_string(n)); };
  auto text = [](const std::string& s) { return Value::MakeString(FromUtf8(s)); };
  Value root = Value::MakeObject();
  root.object.push_back({"document", text(document)});
  root.object.push_back({"complete", Value::MakeBool(complete)});
  root.object.push_back({"effectsCompiled", Value::MakeBool(effectsCompiled)});
  auto listOf = [&](const std::vector<CheckProblem>& entries) {
  Value list = Value::MakeArray();
  for (const CheckProblem& p : entries) {
    Value item = Value::MakeObject();
    item.object.push_back({"kind", text(p.kind)});
    item.object.push_back({"slide", p.slide > 0 ? number(size_t(p.slide)) : Value()});
    item.object.push_back({"slideName", p.slide > 0 ? text(p.slideName) : Value()});
    // Three outcomes: a number for an object, "layer" for 0, and a default Value() for -1.
    item.object.push_back({"object", p.object > 0 ? number(size_t(p.object)) : p.object == 0 ? text("layer") : Value()});
    item.object.push_back({"class", p.className.empty() ? Value() : text(p.className)});
    item.object.push_back({"use", p.use.empty() ? Value() : text(p.use)});
    item.object.push_back({"file", p.file.empty() ? Value() : text(p.file)});
    // As in FileText, the optional is tested for being set, so item 0 is written as a number.
    item.object.push_back({"item", p.item ? Value::MakeNumber(std::to_string(*p.item)) : Value()});
    item.object.push_back({"detail", text(p.detail)});
    item.object.push_back({"byte", p.byte ? number(*p.byte) : Value()});
    list.array.push_back(std::move(item));
  }
  return list;
  };
  root.object.push_back({"problems", listOf(problems)});
  root.object.push_back({"windows", Value::MakeBool(windows)});
  root.object.push_back({"differences", listOf(differences)});
  Value checked = Value::MakeObject();
  checked.object.push_back({"slides", number(slides)});
  checked.object.push_back({"objects", number(objects)});
  checked.object.push_back({"pictures", number(pictures)});
  checked.object.push_back({"meshes", number(meshes)});
  checked.object.push_back({"effects", number(effects)});
  root.object.push_back({"checked", std::move(checked)});
  return json::Write(root) + "\n";
}

// Prints the report to stdout in either form; the exit status comes from the report and does not
// depend on the format.
int Check(const fs::path& input, bool json) {
  CheckReport report = CheckDocument(input);
  std::fputs((json ? report.Json() : report.Text()).c_str(), stdout);
  std::fflush(stdout);
  return report.ExitStatus();
}

}  // namespace vellumine::pack
