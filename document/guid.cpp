/*
 * Stores a GUID in an archive as its text form and parses that text back on reading.
 */
#include "document/guid.h"

#include "document/archive.h"

namespace vellumine {

void WriteGuid(DS_IOF_Virtual& archive, const GUID& guid) { archive.WriteString(GuidToString(guid)); }

void ReadGuid(DS_IOF_Virtual& archive, GUID& guid) {
  ds_string text;
  archive.ReadString(text);
  GuidFromString(text, guid);
}

}  // namespace vellumine
