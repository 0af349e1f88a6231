// Links to files: a picture, a mesh or an effect is referred to by its key, the file's name
// and a 64-bit time stamp; the bytes live in the document's resource manager.
#pragma once

#include <compare>
#include <cstdint>

#include "document/blob.h"
#include "document/ds_types.h"
#include "params/media_param.h"

// A file path with its modification time, or a resource module's file name with a resource
// identifier. Ordered by name (code unit by code unit, case-sensitive), then by time stamp.
struct FileKey {
  ds_string name;
  int64_t timeStamp = 0;

  friend auto operator<=>(const FileKey&, const FileKey&) = default;
  friend bool operator==(const FileKey&, const FileKey&) = default;
};

class DS_FileLink3 : public MediaParam {
 public:
  // Refers to no file.
  DS_FileLink3() = default;
  // A key as it stands. A module key passes the module's file name and the resource
  // identifier, sign-extended.
  DS_FileLink3(const ds_string& name, int64_t timeStamp) : name(name), timeStamp(timeStamp) {}
  // A file on disk, keyed by its modification time (0 when it has none or cannot be found).
  explicit DS_FileLink3(const ds_string& path);
  // A file stored in the document: its module key when it has a resource identifier,
  // otherwise its own name with a stamp no other inline file of this process gets.
  explicit DS_FileLink3(const ModuleFileBlob& blob);
  DS_FileLink3(const DS_FileLink3& other) = default;
  DS_FileLink3& operator=(const DS_FileLink3& other) = default;

  FileKey Key() const { return {name, timeStamp}; }

  ds_string name;         // empty: no file
  int64_t timeStamp = 0;  // seconds since 1970 for a path, resource identifier for a module
};

// A picture. Carries an undo controller that follows the key.
class DS_ImageFileLink : public DS_FileLink3 {
 public:
  class UndoImage : public vellumine::UndoHistory<FileKey> {
   public:
    // Attaches itself: it is a member, built after the link it observes.
    explicit UndoImage(DS_ImageFileLink* observed);
    ~UndoImage() override;

    void Detach() override;
    void OnChanged(MediaControl* source) override;
    void Undo() override;
    void Redo() override;

    DS_ImageFileLink* link;  // null once detached

   private:
    void Restore();
  };

  using DS_FileLink3::DS_FileLink3;
  DS_ImageFileLink() = default;
  // The copy takes the key only, with an undo controller of its own.
  DS_ImageFileLink(const DS_ImageFileLink& other) : DS_FileLink3(other) {}
  DS_ImageFileLink& operator=(const DS_ImageFileLink& other);

  // Letting the user pick another picture belongs to the authoring side; in the player no
  // file is ever chosen, so the link stays as it is and nobody is told.
  void Edit(MediaControl* source) override;

  UndoImage undo{this};
};

// A mesh file.
class DS_MeshFile : public DS_FileLink3 {
 public:
  using DS_FileLink3::DS_FileLink3;
  DS_MeshFile() = default;
};

// An effect file.
class DS_HLSLEffectFile : public DS_FileLink3 {
 public:
  using DS_FileLink3::DS_FileLink3;
  DS_HLSLEffectFile() = default;
};
