// The demo scene's sprite pictures (vellumine-demo-generator).
#pragma once

#include <filesystem>

namespace vellumine::demo {

namespace fs = std::filesystem;

// Writes the sprite pictures and strips as PNG files into `folder`; false when one fails.
bool SaveSprites(const fs::path& folder);

}  // namespace vellumine::demo
