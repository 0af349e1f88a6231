/*
 * Resolves numeric ids to fixed English texts that live in one table inside the program.
 * StringResource does the lookup and returns a pointer to a string literal; LoadString calls it
 * and copies the result into a std::string that the caller owns. Ids 2200 to 2209 are the ones
 * AdapterStatusText returns and 2210 to 2212 those of RenderingSummaryText, so a change to either
 * side has to keep the two in step. An unknown id gives an empty text from both functions.
 */
#include "host/strings.h"

#include <map>

namespace vellumine {

// The pointer leads to a literal, so callers must neither free nor change it, and it is never
// null. For example 2110 gives "Not enough memory." while 2113, which lies in a gap, gives "".
const char* StringResource(int id) {
  // Built on the first call and kept afterwards; later calls only search it. Ids must stay unique,
  // because a map built from a list ignores a second entry with a key it already holds.
  static const std::map<int, const char*> table = {
      {1000, "Vellumine"},
      {2100, "There was an unspecified problem with this screen saver."},
      {2101, "Direct3D 8.0 could not be initialized.  Please install the latest version of DirectX."},
      {2102, "Could not initialize the screen saver."},
      {2103, "Could not create the Direct3D device."},
      {2104, "Could not find any compatible Direct3D devices."},
      {2105, "No hardware-accelerated Direct3D devices were found."},
      {2106, "This screen saver requires functionality that is not available on your Direct3D hardware accelerator."},
      {2107, "This screen saver requires functionality that is not available on your Direct3D hardware accelerator "
             "with the current desktop display settings."},
      {2108, "Could not load required media."},
      {2109, "Could not reset the Direct3D device."},
      {2110, "Not enough memory."},
      {2111, "Not enough video memory."},
      {2112, "No preview available"},
      {2200, "This video adapter supports hardware 3D rendering.  This screen saver can be displayed on this monitor."},
      {2201, "This video adapter supports hardware 3D rendering, but this screensaver requires functionality not "
             "available in hardware.  A software renderer will be used instead.  This screen saver can be displayed "
             "on this monitor."},
      {2202, "This video adapter supports hardware 3D rendering, but this screensaver requires functionality not "
             "available in hardware or software.  This screen saver cannot be displayed on this monitor."},
      {2203, "This video adapter supports hardware 3D rendering, but this screensaver requires functionality not "
             "available in hardware.  No software renderer is available.  This screen saver cannot be displayed on "
             "this monitor."},
      {2204, "This video adapter does not support hardware 3D rendering.  A software renderer will be used instead.  "
             "This screen saver can be displayed on this monitor."},
      {2205, "This video adapter does not support hardware 3D rendering.  This screensaver requires functionality not "
             "available in the software renderer.  This screen saver cannot be displayed on this monitor."},
      {2206, "This video adapter does not support hardware 3D rendering.  No software renderer is available.  This "
             "screen saver cannot be displayed on this monitor."},
      {2207, "The video adapter supports hardware 3D rendering, but it has been disabled.  A software renderer will be "
             "used instead.  This screen saver can be displayed on this monitor."},
      {2208, "This video adapter supports hardware 3D rendering, but it has been disabled.  This screensaver requires "
             "functionality not available in the software renderer.  This screen saver cannot be displayed on this "
             "monitor."},
      {2209, "This video adapter supports hardware 3D rendering, but it has been disabled.  No software renderer is "
             "available.  This screen saver cannot be displayed on this monitor."},
      {2210, "The screen saver can use hardware 3D rendering on this monitor."},
      {2211, "The screen saver can use software 3D rendering on this monitor."},
      {2212, "The screen saver cannot be displayed on this monitor."},
  };
  // find is used rather than operator[], which would insert missing ids and does not work on a
  // const map.
  auto found = table.find(id);
  return found == table.end() ? "" : found->second;
}

// Building a std::string from a null pointer is not allowed; this relies on StringResource
// answering "" for an unknown id.
std::string LoadString(int id) { return StringResource(id); }

}  // namespace vellumine
