/*
 * Words the places and items of a document and reports those that cannot be drawn. While a slide
 * builds, Building stores the current place in place_, and the Resolved calls that follow attach
 * it to what they report, so a Building call must come before the lookups it describes. Items
 * already reported are remembered for the reporter's whole life, across documents too.
 */
#include "slideshow/missing_items.h"

#include <cstdio>

namespace vellumine {

bool IsModuleName(const ds_string& name) {
  // Keeps size() - 4 from wrapping below zero.
  if (name.size() < 4) return false;
  ds_string tail = name.substr(name.size() - 4);
  for (char16_t& c : tail)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return tail == u".dll";
}

// Keeps the low 32 bits: 0x10000005A gives 90.
int32_t ModuleItemId(int64_t timeStamp) { return int32_t(uint32_t(uint64_t(timeStamp))); }

const char* UseName(FileUse use) {
  switch (use) {
    case FileUse::Picture: return "picture";
    case FileUse::Mesh: return "mesh";
    case FileUse::Effect: return "effect";
    case FileUse::Mask: return "mask";
  }
  return "file";
}

std::string PrintableName(const ds_string& text) {
  // The limit counts UTF-16 units before conversion, so the UTF-8 result can exceed 200 bytes.
  std::string utf8 = ToUtf8(text.substr(0, 200));
  for (char& c : utf8)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  if (text.size() > 200) utf8 += "...";
  return utf8;
}

// A negative object adds neither "layer" nor a number, leaving just the slide.
std::string ObjectPlace(int slide, const std::string& slideName, int object, const std::string& className) {
  if (slide == 0) return "document";
  std::string where = "slide " + std::to_string(slide);
  if (!slideName.empty()) where += " \"" + slideName + "\"";
  if (object == 0) where += " layer";
  if (object > 0) where += " object " + std::to_string(object);
  if (!className.empty()) where += " (" + className + ")";
  return where;
}

std::string ItemText(FileUse use, const FileKey& key) {
  std::string text = std::string(UseName(use)) + " ";
  if (use == FileUse::Mask) return text + PrintableName(key.name);
  text += '"';
  text += PrintableName(key.name);
  text += '"';
  if (IsModuleName(key.name)) text += " item " + std::to_string(ModuleItemId(key.timeStamp));
  return text;
}

void MissingItemReporter::BuildingSlides(const std::vector<CountedRef<DS_SlideContainer>>* slides) {
  slides_ = slides;
  place_.clear();
}

void MissingItemReporter::Building(const DS_SlideContainer& slide, int object) {
  // Zero means not found. If the list holds the same slide twice, the later position wins.
  int number = 0;
  if (slides_)
    for (size_t i = 0; i < slides_->size(); ++i)
      if ((*slides_)[i].Get() == &slide) number = int(i + 1);
  std::string className;
  if (object < 0 && slide.light) className = PrintableName(slide.light->StoredClassName());
  if (object >= 0 && size_t(object) < slide.constructors.size() && slide.constructors[object])
    className = PrintableName(slide.constructors[object]->StoredClassName());
  // A slide of no list known here goes by its name alone.
  place_ = ObjectPlace(number == 0 ? 1 : number, PrintableName(slide.name.value), object + 1, className);
  if (number == 0) place_.erase(place_.find(" 1"), 2);

}

void MissingItemReporter::Resolved(FileUse use, const FileKey& key, bool usable) {
  if (!usable && !key.name.empty()) Report(use, key);
}

void MissingItemReporter::ResolvedBlob(FileUse use, const ModuleFileBlob& blob, bool usable) {
  if (usable || (blob.name.empty() && blob.moduleName.empty())) return;
  // Without a file name of its own, the blob is reported by module, with the resource id in the
  // time stamp's place, where ItemText looks for the item number.
  Report(use, blob.name.empty() ? FileKey{blob.moduleName, blob.resourceId} : FileKey{blob.name, 0});
}

void MissingItemReporter::Report(FileUse use, const FileKey& key) {
  // The place is not part of the key, so an item missing from several objects is reported only for
  // the first.
  if (!reported_.insert({int(use), key}).second) return;
  std::fprintf(stderr, "vellumine: %s%s%s is not drawn\n", place_.c_str(),
               place_.empty() ? "" : ": ", ItemText(use, key).c_str());
}

}  // namespace vellumine
