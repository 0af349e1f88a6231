/*
 * Builds link keys from a path or a stored blob, and lets a picture link's key be undone.
 * Assigning a picture link updates the captured key through OnChanged; Undo and Redo step the
 * history, and if that succeeds Restore writes the captured key back into the link and notifies.
 */
#include "document/file_link.h"

#include <sys/stat.h>

#include <string>

namespace {

// Stamps for inline files, so that two of them with the same name keep apart.
int64_t nextInlineFileStamp = 0;

}  // namespace

// ---------------------------------------------------------------------------------------------
// >> DS_FileLink3

DS_FileLink3::DS_FileLink3(const ds_string& path) : name(path) {
  struct stat info {};
  const std::string native = vellumine::ToUtf8(path);
  if (!native.empty() && ::stat(native.c_str(), &info) == 0) timeStamp = static_cast<int64_t>(info.st_mtime);
}

DS_FileLink3::DS_FileLink3(const ModuleFileBlob& blob) {
  if (blob.resourceId != 0) {
    name = blob.moduleName;
    timeStamp = blob.resourceId;
  } else {
    name = blob.name;
    // Two inline blobs with one name get stamps such as 0 and 1, so their keys differ.
    timeStamp = nextInlineFileStamp++;
  }
}

// ---------------------------------------------------------------------------------------------
// >> DS_ImageFileLink

DS_ImageFileLink& DS_ImageFileLink::operator=(const DS_ImageFileLink& other) {
  // The key is copied first, because OnChanged compares it with the captured one.
  DS_FileLink3::operator=(other);
  undo.OnChanged(nullptr);
  return *this;
}

void DS_ImageFileLink::Edit(MediaControl*) {}

DS_ImageFileLink::UndoImage::UndoImage(DS_ImageFileLink* observed) : link(observed) {
  link->AttachControl(this);
  captured = link->Key();
}

DS_ImageFileLink::UndoImage::~UndoImage() {
  // Detach nulls link, so a detached controller leaves it alone here.
  if (link) link->DetachControl(this);
}

void DS_ImageFileLink::UndoImage::Detach() { link = nullptr; }

void DS_ImageFileLink::UndoImage::OnChanged(MediaControl*) {
  // An unchanged key is not captured again, which also covers one Restore has just written.
  if (link && (link->name != captured.name || link->timeStamp != captured.timeStamp)) captured = link->Key();
}

void DS_ImageFileLink::UndoImage::Undo() {
  if (StepOlder()) Restore();
}

void DS_ImageFileLink::UndoImage::Redo() {
  if (StepNewer()) Restore();
}

void DS_ImageFileLink::UndoImage::Restore() {
  if (!link) return;
  link->name = captured.name;
  link->timeStamp = captured.timeStamp;
  link->NotifyChanged(this);
}
