// The GTK windows of the dialogs (under an X server, e.g. Xvfb; skipped when DISPLAY is not set) and
// the browser start. With VELLUMINE_SCREENSHOT_DIR set, each dialog is saved there as PNG.
#include "platform/gtk_dialogs/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/dialogs.h"
#include "platform/gtk_dialogs/browser.h"
#include "tests/app/test_environment.h"

using namespace vellumine::gtk_dialogs;

namespace {

// Appends the widget and then everything below it, parents before children. The pointers are
// borrowed, so they hold only while the window lives.
void CollectWidgets(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  // gtk_container_forall also visits internal children, which gtk_container_foreach leaves out.
  // The lambda captures nothing, as a C callback requires, and gets the vector through the data
  // pointer.
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          CollectWidgets(child, *static_cast<std::vector<GtkWidget*>*>(data));
        },
        &out);
}

// The texts a person sees: labels (access keys shown as underlines, not as '&').
std::vector<std::string> VisibleTexts(GtkWidget* window) {
  std::vector<GtkWidget*> widgets;
  CollectWidgets(window, widgets);
  std::vector<std::string> texts;
  // A widget can be flagged visible under a hidden parent, so it must be mapped as well.
  // gtk_label_get_text leaves out the access key's underscore: "_OK" is returned as "OK".
  for (GtkWidget* widget : widgets)
    if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget) && gtk_widget_get_mapped(widget))
      texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  return texts;
}

// Finds the first button whose label equals the text, or returns null. The label is compared as it
// was set, access key underscore included, unlike in VisibleTexts. The cast to T is unchecked, so
// the caller must name a type the button really has.
template <class T>
T* FindByLabel(GtkWidget* window, const char* text) {
  std::vector<GtkWidget*> widgets;
  CollectWidgets(window, widgets);
  for (GtkWidget* widget : widgets)
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) &&
        std::string(gtk_button_get_label(GTK_BUTTON(widget))) == text)
      return reinterpret_cast<T*>(widget);
  return nullptr;
}

// Drops the template's access key marks, so that "&OK" becomes "OK" and can be compared with what
// VisibleTexts returns.
std::string Plain(const std::string& templateText) {
  std::string plain;
  for (char c : templateText)
    if (c != '&') plain += c;
  return plain;
}

// Waits until the window has been drawn, then saves it when screenshots are wanted.
void Screenshot(GtkWidget* window, const char* name) {
  bool drawn = false;
  // Connected after the default handler, so the flag is set only once the window's content has
  // been painted.
  gulong handler = g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) {
                                            *static_cast<bool*>(flag) = true;
                                            // FALSE lets the signal's other handlers run.
                                            return FALSE;
                                          }),
                                          &drawn);
  gtk_widget_queue_draw(window);
  while (!drawn) gtk_main_iteration();
  // The handler writes to a local variable, so it must be gone before this function returns.
  g_signal_handler_disconnect(window, handler);
  ProcessPendingEvents();
  // Waits until the X server has carried out the drawing requests, so the pixels read back below
  // are the finished ones.
  gdk_display_sync(gdk_display_get_default());
  const char* folder = std::getenv("VELLUMINE_SCREENSHOT_DIR");
  // Without a folder the window has still been drawn once, so each dialog's painting is exercised
  // in every run.
  if (!folder) return;
  GdkWindow* surface = gtk_widget_get_window(window);
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface),
                                                  gdk_window_get_height(surface));
  // A failed assertion leaves only this function; the calling test goes on and can still close its
  // dialog.
  ASSERT_NE(picture, nullptr);
  std::string path = std::string(folder) + "/" + name + ".png";
  EXPECT_TRUE(gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(picture);
}

class GtkDialogsTest : public SettingsTest {
 protected:
  void SetUp() override {
    ::setenv("NO_AT_BRIDGE", "1", 0);  // no accessibility bus in tests
    // scripts/test.sh gives these tests a display of their own; one that is named but does
    // not open is a fault, not a reason to skip.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(GtkDialogRunner::Available()) << "GTK cannot open the display " << std::getenv("DISPLAY");
    // The configuration test expects one click to clear the stretch box, so no value stored by an
    // earlier test may remain.
    ForgetStretchSetting();
  }
  GtkDialogRunner runner;
};

// Every text of the template shows, and clicks in the window reach the procedure.
TEST_F(GtkDialogsTest, ConfigurationDialogShowsTheTemplateAndEndsWithOk) {
  DisplaySettings settings;
  // Plays the user while the dialog is open. It has to end with a click that closes the window,
  // since ShowConfiguration returns only then.
  runner.onShown = [&](Dialog& dialog, GtkWidget* window) {
    std::vector<std::string> texts = VisibleTexts(window);
    // Controls without text have no label to look for.
    for (const Control& control : dialog.controls) {
      if (!control.text.empty()) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), Plain(control.text)), texts.end()) << control.text;
      }
    }
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Vellumine");
    Screenshot(window, "configuration");
    gtk_button_clicked(FindByLabel<GtkButton>(window, "Stretch background image"));
    EXPECT_FALSE(dialog.IsChecked(1022));
    gtk_button_clicked(FindByLabel<GtkButton>(window, "OK"));
  };
  EXPECT_EQ(ShowConfiguration(runner, settings, "Vellumine"), IDOK);
  // The cleared box was stored as 0 when OK closed the dialog.
  EXPECT_EQ(ReadStretchSetting(), 0u);
}

TEST_F(GtkDialogsTest, SoundDialogShowsTheVolumeAsAVerticalScale) {
  // The scale counts from the top, so its position is 100 minus the volume: 30 shows as 70, and
  // moving it to 0 stores 100.
  WriteSetting(kSoundVolumeValue, 30);
  runner.onShown = [&](Dialog& dialog, GtkWidget* window) {
    std::vector<GtkWidget*> widgets;
    CollectWidgets(window, widgets);
    auto scale = std::find_if(widgets.begin(), widgets.end(), [](GtkWidget* w) { return GTK_IS_SCALE(w); });
    ASSERT_NE(scale, widgets.end());
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(*scale)), GTK_ORIENTATION_VERTICAL);
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(*scale)), 70.0);
    Screenshot(window, "sound");
    gtk_range_set_value(GTK_RANGE(*scale), 0.0);
    // The move must reach the dialog's own control before OK is clicked, since the procedure works
    // with the Dialog and not with the GTK widget.
    EXPECT_EQ(dialog.TrackbarPosition(1021), 0);
    gtk_button_clicked(FindByLabel<GtkButton>(window, "OK"));
  };
  Dialog dialog = SoundDialogTemplate();
  SoundDialog procedure;
  EXPECT_EQ(runner.RunModal(dialog, procedure), IDOK);
  // Starts at 0, so the expected 100 has to come from the stored setting.
  uint32_t volume = 0;
  ReadSetting(volume, kSoundVolumeValue);
  EXPECT_EQ(volume, 100u);
}

TEST_F(GtkDialogsTest, DisplaySettingsDialogWithTwoMonitors) {
  constexpr uint32_t D3DFMT_X8R8G8B8 = 22;  // d3d9_types.h clashes with GLib's TRUE
  DisplaySettings settings;
  // Two screens with the same modes and capabilities, differing only in name, make the dialog show
  // its two-monitor controls.
  for (const char* name : {"Virtual display 1 (llvmpipe)", "Virtual display 2 (llvmpipe)"}) {
    ScreenEntry screen;
    screen.name = name;
    screen.hasAdapter = screen.hasHardware = screen.hardwareUsable = true;
    screen.hasSoftware = screen.softwareUsable = true;
    screen.modes = {{640, 480, D3DFMT_X8R8G8B8}, {1024, 768, D3DFMT_X8R8G8B8}};
    settings.screens.push_back(screen);
  }
  runner.onShown = [&](Dialog& dialog, GtkWidget* window) {
    std::vector<std::string> texts = VisibleTexts(window);
    for (const char* text : {"Monitor 1", "Monitor 2", "Video adapter", "Monitor usage",
                             "Display mode", "Dual Monitor Settings", "Show images in reverse order",
                             "Display nothing on this monitor", "Virtual display 1 (llvmpipe)"})
      EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    Screenshot(window, "display-settings");
    // The underscore is needed here, while the visible text above is compared without it.
    gtk_button_clicked(FindByLabel<GtkButton>(window, "Display _nothing on this monitor"));
    // The click changes the settings at once, before the dialog is closed. Cancel therefore has to
    // put the old value back, which the last check of this test confirms.
    EXPECT_EQ(settings.screens[0].leaveBlack, 1u);
    EXPECT_FALSE(dialog.IsEnabled(2011));
    std::vector<GtkWidget*> widgets;
    CollectWidgets(window, widgets);
    for (GtkWidget* widget : widgets) {
      if (GTK_IS_COMBO_BOX(widget)) {
        // This reads the widget's own flag, not one inherited from a disabled parent, so each
        // combo box must have been disabled itself.
        EXPECT_FALSE(gtk_widget_get_sensitive(widget));
      }
    }
    gtk_button_clicked(FindByLabel<GtkButton>(window, "Cancel"));
  };
  EXPECT_EQ(ShowDisplaySettings(runner, settings), IDCANCEL);
  EXPECT_EQ(settings.screens[0].leaveBlack, 0u);
}

// The browser is started with the address as one argument, whatever it holds.
TEST(Browser, StartsXdgOpenWithTheAddressAsOneArgument) {
  // This folder becomes the whole PATH for the first start, so the script written below is found
  // in place of a real xdg-open.
  ScopedFolderVariable bin("VELLUMINE_TEST_BIN");
  std::filesystem::path record = bin.path() / "arguments";
  {
    // The script writes one argument per line to a ".part" file and then renames it, so the record
    // exists only when complete. It calls /bin/mv by full path because PATH holds nothing but this
    // folder. The inner block closes the file before it is run.
    std::ofstream script(bin.path() / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string()
           << ".part'\n/bin/mv '" << record.string() << ".part' '" << record.string() << "'\n";
  }
  std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
  // Copied into a string, because setenv may invalidate the pointer getenv returned.
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.path().c_str(), 1);
  // A shell would split this address at '&' and ';' and run the parts in $() and backquotes.
  const std::string address = "https://example.com/?a=1&b=$(touch pwned);x`id`";
  bool started = StartBrowser(address);
  ::setenv("PATH", "/nonexistent", 1);
  // With no xdg-open to be found, the start has to report failure.
  bool missing = StartBrowser(address);
  ::setenv("PATH", oldPath.c_str(), 1);
  EXPECT_TRUE(started);
  EXPECT_FALSE(missing);
  // StartBrowser may return before the script has finished, so the record is awaited for up to
  // 3000 times 10 ms, about 30 seconds.
  for (int wait = 0; wait < 3000 && !std::filesystem::exists(record); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  // One line means one argument; a split address would give several.
  EXPECT_EQ(text.str(), address + "\n");
  // The file would appear in the working directory if a shell had run the touch command.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

}  // namespace
