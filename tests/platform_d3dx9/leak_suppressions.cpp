// Leaks inside libraries we cannot fix, kept out of the sanitizer's report without hiding
// leaks of our own: only allocations made by those libraries themselves are suppressed.
//  - Assimp's X parser loses the objects it was building when a malformed file makes it
//    throw (Assimp 5.2).
//  - Mesa's software driver keeps a few small blocks per compiled program. The driver is
//    unloaded when a device closes, which would leave those stacks without a module name,
//    so the GL tests pin it (PinGLDriver) for the suppression to match.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libassimp.so\n"
         "leak:_dri.so\n"
         "leak:libLLVM\n";
}

namespace vellumine::d3d9::test {

void PinGLDriver() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "_dri.so") != nullptr)
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

}  // namespace vellumine::d3d9::test
