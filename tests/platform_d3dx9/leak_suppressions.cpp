// Mesa's software driver keeps a few small blocks alive through its own module data. It is
// unloaded when a device closes, which turns them into leaks with no module name, so the GL
// tests keep it loaded (PinGLDriver) and those blocks stay reachable.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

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
