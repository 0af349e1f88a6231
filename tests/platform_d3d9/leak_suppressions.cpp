// Mesa's GL driver keeps a few allocations for the life of the process. The EGL loader
// unloads the driver before the leak check runs, which leaves those allocations without a
// module name, so nothing could tell them from ours. The driver is therefore kept loaded
// (RTLD_NODELETE) and only allocations made by a *_dri.so module are suppressed.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

extern "C" const char* __lsan_default_suppressions() { return "leak:_dri.so\n"; }

namespace {

void* KeepDriverLoaded() {
  std::string dirs[] = {std::getenv("LIBGL_DRIVERS_PATH") ? std::getenv("LIBGL_DRIVERS_PATH") : "",
                        "/usr/lib/x86_64-linux-gnu/dri", "/usr/lib/aarch64-linux-gnu/dri", "/usr/lib64/dri",
                        "/usr/lib/dri"};
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    if (void* handle = dlopen((dir + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE)) return handle;
  }
  return nullptr;
}

[[maybe_unused]] void* const driver = KeepDriverLoaded();

}  // namespace
