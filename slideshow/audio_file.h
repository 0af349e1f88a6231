// A music item of the document: an embedded music file with its display name.
#pragma once

#include "document/layout.h"

class DS_AudioFile : public DS_IOF_Item {
  DS_STORED_CLASS(u"DS_AudioFile", 1)

 public:
  ds_string name;
  FileBlob file;

  template <class V>
  void Layout(V& v, uint32_t) {
    v.String("name", name);
    v.About("name", {"the music's display name"});
    v.Blob("file", file, vellumine::StoredFileKind::Music);
    v.About("file", {"the music file: MP3, OGG, WAV or FLAC; a path to the file works"});
  }
};
