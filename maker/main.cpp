// vellumine-maker: makes screensavers from photos, with the player as its live preview.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "maker/gtk/maker_window.h"

namespace {

constexpr const char* kUsage =
    "Usage: vellumine-maker [SCENE.json | DOCUMENT | SCREENSAVER]\n"
    "Makes a screensaver from your photos: add pictures, put fish, snow, butterflies or effects\n"
    "on them, see it play, and install it as your screensaver. A document or a screensaver made\n"
    "before is opened as a new scene in a folder you choose.\n";

}  // namespace

// Options are handled before GTK starts, so --help and --version work without a display. The loop
// also sees GTK's own options first, so one such as --display is refused as unexpected.
int main(int argc, char** argv) {
  std::optional<std::filesystem::path> open;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("vellumine-maker %s\n", VELLUMINE_VERSION);
      return 0;
    }
    // At most one path is accepted: a second one, or an argument starting with '-' that matched
    // nothing above, ends with status 2.
    if (argv[i][0] == '-' || open) {
      std::fprintf(stderr, "vellumine-maker: unexpected %s\n%s", argv[i], kUsage);
      return 2;
    }
    open = argv[i];
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("vellumine-maker: cannot open the display\n", stderr);
    return 1;
  }
  g_set_application_name("Vellumine Maker");
  g_set_prgname("vellumine-maker");
  // Widgets need GTK initialised, so the window comes after gtk_init_check. It lives on this stack
  // frame until gtk_main returns.
  vellumine::maker::MakerWindow window(open);
  gtk_main();
  return 0;
}
