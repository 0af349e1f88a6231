// Leak checking in sanitizer builds: the system libraries the player uses keep some
// allocations for the life of the process (Mesa's driver, fontconfig's font lists, the
// D-Bus connection, X's connection caches). Only allocations made inside those libraries are
// passed over; the driver stays loaded so that its allocations keep their module's name.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:_dri.so\n"
         "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libX11.so\n"
         "leak:libxcb.so\n";
}

// The leak check walks every thread's dynamic TLS; with Mesa's driver threads it sometimes
// meets an entry with nonsense bounds and the checker itself crashes ("Tracer caught signal
// 11"). Our allocations never live only in dynamic TLS, so the check goes without it.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace {

void* KeepDriverLoaded() {
  const char* configured = std::getenv("LIBGL_DRIVERS_PATH");
  std::string dirs[] = {configured ? configured : "", "/usr/lib/x86_64-linux-gnu/dri", "/usr/lib/aarch64-linux-gnu/dri",
                        "/usr/lib64/dri", "/usr/lib/dri"};
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    if (void* handle = dlopen((dir + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE)) return handle;
  }
  return nullptr;
}

[[maybe_unused]] void* const driver = KeepDriverLoaded();

}  // namespace
