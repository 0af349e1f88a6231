// Entry points of the fuzz targets for the D3DX layer's readers of untrusted bytes. The
// libFuzzer files in fuzz/ call them, and the test suite replays fuzz/corpus/ through them.
// Each returns 0; a fault shows as a crash or a sanitizer report.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellumine::d3dx {

int VellumineFuzzPicture(const uint8_t* data, size_t size);
int VellumineFuzzDds(const uint8_t* data, size_t size);
int VellumineFuzzXFile(const uint8_t* data, size_t size);

}  // namespace vellumine::d3dx
