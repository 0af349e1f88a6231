// Leaks inside libraries we cannot fix, kept out of the sanitizer's report without hiding
// leaks of our own.
//  - Assimp's X parser loses the objects it was building when a malformed file makes it
//    throw (Assimp 5.2): only allocations made by libassimp itself are suppressed.
//  - Mesa's software driver keeps a few small blocks alive through its own module data.
//    It is unloaded when a device closes, which turns them into leaks with no module name,
//    so the GL tests keep it loaded (PinGLDriver) and those blocks stay reachable.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libassimp.so\n";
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
