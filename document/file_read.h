// Files a document names by path (a picture, a music file, a module) are outside input: only
// a regular file is opened, a FIFO or a device never stalls the load, and no more is read
// than a file of that kind may hold when the document embeds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellumine {

// A music file's size is stored in 32 bits when the document embeds it.
inline constexpr uint64_t kMusicFileMaxBytes = UINT32_MAX;

// Reads the regular file at path whole when it holds at most maxBytes. False, with bytes
// empty, for anything else: no such file, a directory, a FIFO, a device, a file over the cap.
bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes);
// Whether path names a regular file of at most maxBytes, for a file that another library
// opens by its name.
bool IsRegularFileWithin(const std::string& path, uint64_t maxBytes);

}  // namespace vellumine
