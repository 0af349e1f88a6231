// GUIDs in documents: their 38-character braced text as a stored string.
#pragma once

#include "document/ds_types.h"
#include "platform/guid.h"

class DS_IOF_Virtual;

namespace vellumine {

void WriteGuid(DS_IOF_Virtual& archive, const GUID& guid);
void ReadGuid(DS_IOF_Virtual& archive, GUID& guid);

}  // namespace vellumine
