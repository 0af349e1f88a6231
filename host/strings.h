// The executable's string table: the title, the error texts and the adapter status texts.
#pragma once

#include <string>

namespace vellumine {

// The text of string resource id, or an empty string when there is none.
std::string LoadString(int id);
// The same text, kept for the life of the process.
const char* StringResource(int id);

}  // namespace vellumine
