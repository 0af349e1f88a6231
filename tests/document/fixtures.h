// Documents built in code for the document tests.
#pragma once

#include <cstdint>
#include <vector>

#include "document/document_load.h"

namespace vellumine::fixtures {

// Two slides, three music items, a three-frame picture with frame times, a single picture,
// stored mesh and effect files, and two GUID textures.
SceneDocument MakeRichDocument();

std::vector<uint8_t> Bytes(std::initializer_list<int> values);

}  // namespace vellumine::fixtures
