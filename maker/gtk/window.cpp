/*
 * Runs the maker's main window: it shows the scene model in lists, properties and a live preview,
 * and turns what the user does into model commands. A change in the model comes back through
 * OnChanged, which corrects the selection, refills the lists and sets the autosave timer; the
 * autosave then starts the player or has it reload. The player's lines come in through
 * OnPlayerLine and move the clock or point to the field in error. slide and objectRow hold the
 * selection. Making, installing and exporting write the autosave first and hand that file to a
 * tool.
 */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "authoring/new_scene.h"
#include "authoring/scene_import.h"
#include "document/ds_types.h"
#include "maker/gtk/maker_window.h"
#include "maker/presets.h"
#include "maker/preview_protocol.h"
#include "maker/properties.h"
#include "platform/guid.h"
#include "tools/pack.h"

#include <gdk/gdkx.h>

namespace fs = std::filesystem;

namespace vellumine::maker {

namespace {

// The folder of the running program, read from the link that Linux keeps for each process. If the
// link cannot be read the path is empty; the error_code form keeps that from throwing.
fs::path OwnFolder() {
  std::error_code code;
  const fs::path self = fs::read_symlink("/proc/self/exe", code);
  return code ? fs::path() : self.parent_path();
}

fs::path Home() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) : fs::path("/tmp");
}

// A lambda without captures as a signal handler.
template <class F>
GCallback Callback(F* function) {
  // The cast drops the signature, so nothing checks it: a lambda's parameters have to match what
  // its signal passes, with the data last, or first when connected swapped. The + before a lambda
  // makes it a function pointer, without which F cannot be deduced.
  return reinterpret_cast<GCallback>(function);
}

// Columns of the slide store; the last name is their number. kSlideIndex keeps the place a slide
// had when the store was filled, which is how a drag is read back later.
enum { kSlideThumb, kSlideText, kSlideIndex, kSlideColumns };

GtkWidget* Button(const char* label, const char* tip, GCallback callback, gpointer data) {
  GtkWidget* button = gtk_button_new_with_mnemonic(label);
  gtk_widget_set_tooltip_text(button, tip);
  g_signal_connect_swapped(button, "clicked", callback, data);
  return button;
}

// A mnemonic for each label of one menu, the first letter not taken yet.
std::vector<std::string> Mnemonics(const std::vector<std::string>& labels) {
  std::string taken;
  std::vector<std::string> out;
  for (const std::string& label : labels) {
    // A label whose letters are all taken stays without a mnemonic. "Cat", "Cow" and "Coco" become
    // "_Cat", "C_ow" and "Coco": c goes to the first, o to the second, and nothing is left for the
    // third.
    std::string with = label;
    for (size_t i = 0; i < label.size(); ++i) {
      const char c = char(std::tolower(static_cast<unsigned char>(label[i])));
      if (std::isalpha(static_cast<unsigned char>(c)) && taken.find(c) == std::string::npos) {
        taken += c;
        with = label.substr(0, i) + "_" + label.substr(i);
        break;
      }
    }
    out.push_back(with);
  }
  return out;
}

// The lists read their text as Pango markup, where a bare "&" or "<" in a slide or file name would
// spoil the row.
std::string Escaped(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

// Runs its own main loop until the user closes the dialog, so timers and watches go on firing
// meanwhile. Title and text go through "%s" because a percent sign in a file name must not be read
// as a format.
void Message(GtkWidget* parent, GtkMessageType type, const std::string& title, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL, type, GTK_BUTTONS_CLOSE, "%s",
                                             title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// A chooser opens in a folder, not in the recent files (where a folder cannot be chosen).
void StartIn(GtkWidget* dialog, const fs::path& folder) {
  std::error_code code;
  if (!folder.empty() && fs::is_directory(folder, code))
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
}

fs::path PicturesFolder() {
  const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  return pictures ? fs::path(pictures) : Home();
}

// The files chosen; an empty list stands for a cancelled dialog. pictures picks the filter and
// many allows more than one file.
std::vector<fs::path> ChooseFiles(GtkWidget* parent, const char* title, bool pictures, bool many,
                                  const fs::path& folder = {}) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, GTK_WINDOW(parent), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Add", GTK_RESPONSE_ACCEPT, nullptr);
  StartIn(dialog, folder.empty() ? PicturesFolder() : folder);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), many);
  GtkFileFilter* filter = gtk_file_filter_new();
  if (pictures) {
    gtk_file_filter_set_name(filter, "Pictures");
    gtk_file_filter_add_pixbuf_formats(filter);
    // Added by hand because GdkPixbuf's own list need not hold these formats. The patterns tell
    // capitals from small letters, hence both spellings.
    for (const char* pattern : {"*.dds", "*.DDS", "*.tga", "*.TGA"}) gtk_file_filter_add_pattern(filter, pattern);
  } else {
    gtk_file_filter_set_name(filter, "Music (MP3, OGG, FLAC, WAV)");
    for (const char* pattern : {"*.mp3", "*.ogg", "*.opus", "*.flac", "*.wav", "*.MP3", "*.OGG", "*.FLAC", "*.WAV"})
      gtk_file_filter_add_pattern(filter, pattern);
  }
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  std::vector<fs::path> files;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* list = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = list; item; item = item->next) {
      files.emplace_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(list);
  }
  gtk_widget_destroy(dialog);
  return files;
}

// Runs a file chooser and destroys it: the file chosen, if any.
std::optional<fs::path> RunForOneFile(GtkWidget* dialog) {
  std::optional<fs::path> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file) chosen = fs::path(file);
    g_free(file);
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

// Asks for a file to write or, with folder set, for a folder. A folder choice ignores name and
// asks no question about overwriting. An empty start means the home folder, and cancelling gives
// no value.
std::optional<fs::path> ChooseSave(GtkWidget* parent, const char* title, const std::string& name, bool folder = false,
                                   const fs::path& start = {}) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title, GTK_WINDOW(parent), folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_SAVE,
      "_Cancel", GTK_RESPONSE_CANCEL, folder ? "_Select" : "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  StartIn(dialog, start.empty() ? Home() : start);
  if (!folder) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
  }
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
  return RunForOneFile(dialog);
}

// A window that says a job is under way; closed by the job's end.
struct Progress {
  GtkWidget* dialog;
  GtkWidget* label;
  GtkWidget* bar;
  guint pulse;
};

// The caller gets a heap object and must pass it to CloseProgress once, which frees it. The window
// is modal, so the user does not edit the scene while a tool works on its autosave.
Progress* ShowProgress(GtkWidget* parent, const std::string& title, const std::string& text) {
  auto* p = new Progress{};
  p->dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(p->dialog), title.c_str());
  gtk_window_set_transient_for(GTK_WINDOW(p->dialog), GTK_WINDOW(parent));
  gtk_window_set_modal(GTK_WINDOW(p->dialog), TRUE);
  gtk_window_set_deletable(GTK_WINDOW(p->dialog), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  p->label = gtk_label_new(text.c_str());
  p->bar = gtk_progress_bar_new();
  gtk_box_pack_start(GTK_BOX(box), p->label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), p->bar, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(p->dialog), box);
  gtk_window_set_default_size(GTK_WINDOW(p->dialog), 420, -1);
  gtk_widget_show_all(p->dialog);
  // The timer holds a bare pointer to the bar, so it has to be removed before the window is
  // destroyed.
  p->pulse = g_timeout_add(100, [](gpointer bar) -> gboolean {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
    return G_SOURCE_CONTINUE;
  }, p->bar);
  return p;
}

void Step(Progress* p, const std::string& text, double fraction) {
  gtk_label_set_text(GTK_LABEL(p->label), text.c_str());
  // The old timer goes before the new one's id takes its place in pulse; otherwise CloseProgress
  // could remove only one of the two, and the other would pulse a destroyed bar.
  g_source_remove(p->pulse);
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(p->bar), fraction);
  p->pulse = g_timeout_add(100, [](gpointer bar) -> gboolean {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
    return G_SOURCE_CONTINUE;
  }, p->bar);
}

void CloseProgress(Progress* p) {
  g_source_remove(p->pulse);
  gtk_widget_destroy(p->dialog);
  delete p;
}

// A screensaver's name from a label: lower-case letters, digits and dashes.
std::string SaverNameOf(const std::string& label) {
  // Runs of other characters become one dash and dashes at the end are dropped: "My Photos 2!"
  // gives "vellumine-my-photos-2". The prefix means that back() never meets an empty string. A
  // label without a single ASCII letter or digit shrinks to "vellumine" and gets the fixed name
  // instead.
  std::string name = "vellumine-";
  for (char c : label) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) && u < 128) name += char(std::tolower(u));
    else if (name.back() != '-') name += '-';
  }
  while (name.back() == '-') name.pop_back();
  return name == "vellumine" ? "vellumine-my-saver" : name;
}

std::string LastLines(const std::string& output, size_t lines = 6) {
  std::vector<std::string> all;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (end > start) all.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  std::string out;
  // Blank lines were left out above, so lines counts those with text: of 10 it starts at index 4
  // and gives 4 to 9; with 6 or fewer it starts at 0.
  for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) out += all[i] + "\n";
  return out;
}

}  // namespace

fs::path ToolPath(const std::string& name) {
  // The program's own folder comes first, so a copy run from a build folder uses the tools beside
  // it and not the installed ones.
  std::error_code code;
  for (const fs::path& candidate : {OwnFolder() / name, fs::path(VELLUMINE_BIN_DIR) / name})
    if (fs::is_regular_file(candidate, code)) return candidate;
  return name;  // found on PATH when run
}

fs::path SpriteFile(const std::string& file) {
  std::error_code code;
  // Looks in the demo folders next to the program first, then in its share folder and the
  // installed data. The last path is returned even when no file is there, so the caller gets a
  // path in each case. lexically_normal takes the ".." out: "/a/bin/../demo/sprites/x.png" becomes
  // "/a/demo/sprites/x.png".
  const fs::path own = OwnFolder();
  for (const fs::path& candidate : {own / "../demo/sprites" / file, own / "../demo/meshes" / file,
                                    own / "../share/vellumine/maker" / file,
                                    fs::path(VELLUMINE_DATA_DIR) / "maker" / file})
    if (fs::is_regular_file(candidate, code)) return candidate.lexically_normal();
  return fs::path(VELLUMINE_DATA_DIR) / "maker" / file;
}

// ---- the window ----

MakerWindow::MakerWindow(std::optional<fs::path> open) {
  // The callback is set before the widgets exist; OnChanged returns at once until window_ is set.
  // properties_ and preview_ have to be made before Build, which packs the one's widget and
  // connects handlers that use the other.
  model.SetUntitledFolder(UntitledFolder());
  model.changed = [this] { OnChanged(); };
  properties_ = std::make_unique<PropertiesView>(*this);
  preview_ = std::make_unique<Preview>([this](const std::string& text) { Say(text); },
                                       [this](const std::string& line) { OnPlayerLine(line); });
  Build();
  // LoadFile offers the recovery for its own file, so the call below is for a scene without a
  // file.
  if (open) LoadFile(*open);
  else OfferRecovery();
  OnChanged();
}

MakerWindow::~MakerWindow() {
  // The player goes first, while the window that its callbacks talk to is still whole. The timer
  // and the idle call carry this pointer and must not outlive it. A null pixbuf in the cache
  // stands for a picture that could not be loaded.
  preview_->Stop();
  if (autosaveTimer_) g_source_remove(autosaveTimer_);
  if (propertiesIdle_) g_source_remove(propertiesIdle_);
  for (auto& [path, pixbuf] : thumbnails_)
    if (pixbuf) g_object_unref(pixbuf);
}

fs::path MakerWindow::UntitledFolder() const {
  const char* data = std::getenv("XDG_DATA_HOME");
  const fs::path base = data && *data ? fs::path(data) : Home() / ".local" / "share";
  return base / "vellumine-maker" / "untitled";
}

// Makes the widgets and connects their signals; the lists stay empty until OnChanged fills them.
// The constructor calls it once. Showing the window at the end realizes the drawing area, which
// sets an autosave going and with it the player.
void MakerWindow::Build() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 1360, 820);
  gtk_window_set_icon_name(GTK_WINDOW(window_), "vellumine-maker");
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);

  GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), outer);
  BuildMenus(outer);

  GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(columns), 6);
  gtk_box_pack_start(GTK_BOX(outer), columns, TRUE, TRUE, 0);

  // Slides: thumbnail, name and times; dragging a row reorders.
  GtkWidget* left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_size_request(left, 240, -1);
  GtkWidget* slidesTitle = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(slidesTitle), "<b>Slides</b>");
  gtk_label_set_xalign(GTK_LABEL(slidesTitle), 0);
  gtk_box_pack_start(GTK_BOX(left), slidesTitle, FALSE, FALSE, 0);
  slideStore_ = gtk_list_store_new(kSlideColumns, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_INT);
  slides_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(slideStore_));
  // The view keeps the store alive, so slideStore_ is a borrowed pointer that is good as long as
  // the view.
  g_object_unref(slideStore_);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(slides_), FALSE);
  gtk_tree_view_set_reorderable(GTK_TREE_VIEW(slides_), TRUE);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(slides_), -1, "", gtk_cell_renderer_pixbuf_new(), "pixbuf",
                                              kSlideThumb, nullptr);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(slides_), -1, "", gtk_cell_renderer_text_new(), "markup",
                                              kSlideText, nullptr);
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(slides_)), "changed", Callback(+[](GtkTreeSelection* s, gpointer d) {
    auto* self = static_cast<MakerWindow*>(d);
    // RefreshSlides selects rows itself and a drag inserts and deletes them; neither is a choice
    // by the user.
    if (self->refreshing_ || self->dragging_) return;
    GtkTreeModel* m;
    GtkTreeIter it;
    if (!gtk_tree_selection_get_selected(s, &m, &it)) return;
    gint index = 0;
    gtk_tree_model_get(m, &it, kSlideIndex, &index, -1);
    self->SelectSlide(size_t(index), true);
  }), this);
  // A drag in the list moves the row in the store itself; the store is left alone until the
  // drag ends (rebuilding it under the drag would free the row it is about to delete), then the
  // move becomes a command.
  g_signal_connect(slides_, "drag-begin", Callback(+[](GtkWidget*, GdkDragContext*, gpointer d) {
    static_cast<MakerWindow*>(d)->dragging_ = true;
  }), this);
  g_signal_connect(slides_, "drag-end", Callback(+[](GtkWidget*, GdkDragContext*, gpointer d) {
    static_cast<MakerWindow*>(d)->dragging_ = false;
    // Waits for the main loop to be idle so that GTK has finished with the dragged row before the
    // store is read and refilled.
    g_idle_add([](gpointer w) -> gboolean {
      static_cast<MakerWindow*>(w)->OnSlidesReordered();
      return G_SOURCE_REMOVE;
    }, d);
  }), this);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scroll), slides_);
  gtk_box_pack_start(GTK_BOX(left), scroll, TRUE, TRUE, 0);
  GtkWidget* slideButtons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  gtk_box_pack_start(GTK_BOX(slideButtons), Button("_Add pictures…", "Add photos as slides (or drop them here)", Callback(+[](MakerWindow* w) { w->AddPicturesDialog(); }), this), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(slideButtons), Button("Copy", "Duplicate the slide", Callback(+[](MakerWindow* w) { w->DuplicateSlide(); }), this), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(slideButtons), Button("Delete", "Delete the slide", Callback(+[](MakerWindow* w) { w->DeleteSlide(); }), this), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(slideButtons), Button("↑", "Move the slide earlier", Callback(+[](MakerWindow* w) { w->MoveSlide(-1); }), this), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(slideButtons), Button("↓", "Move the slide later", Callback(+[](MakerWindow* w) { w->MoveSlide(1); }), this), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(left), slideButtons, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(columns), left, FALSE, FALSE, 0);

  // The preview, its clock, the objects of the slide and the music.
  GtkWidget* middle = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  area_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(area_, 640, 360);
  gtk_widget_set_halign(area_, GTK_ALIGN_CENTER);
  g_signal_connect(area_, "realize", Callback(+[](GtkWidget* area, gpointer d) {
    // The player draws into a real X window of ours.
    gdk_window_ensure_native(gtk_widget_get_window(area));
    // The area has its X window from here on, and WriteAutosaveNow needs that before it starts the
    // player.
    static_cast<MakerWindow*>(d)->ScheduleAutosave();
  }), this);
  g_signal_connect(area_, "draw", Callback(+[](GtkWidget* area, cairo_t* cr, gpointer d) -> gboolean {
    auto* self = static_cast<MakerWindow*>(d);
    const int w = gtk_widget_get_allocated_width(area), h = gtk_widget_get_allocated_height(area);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    // With no slides there is no player to draw over the black, so the hint is drawn here,
    // centred: a text 340 wide in an area of 640 starts at 150.
    if (self->model.SlideCount() == 0) {
      cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
      cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, 18);
      const char* text = "Drop photos here, or choose Add pictures…";
      cairo_text_extents_t extents;
      cairo_text_extents(cr, text, &extents);
      cairo_move_to(cr, (w - extents.width) / 2, h / 2.0);
      cairo_show_text(cr, text);
    }
    return TRUE;
  }), this);
  gtk_box_pack_start(GTK_BOX(middle), area_, FALSE, FALSE, 0);
  GtkWidget* clock = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  playButton_ = gtk_button_new_with_label("Pause");
  gtk_widget_set_tooltip_text(playButton_, "Hold or run the preview's clock (Ctrl+P)");
  g_signal_connect_swapped(playButton_, "clicked", Callback(+[](MakerWindow* w) { w->TogglePlay(); }), this);
  timeScale_ = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 12, 0.1);
  gtk_scale_set_draw_value(GTK_SCALE(timeScale_), FALSE);
  gtk_widget_set_tooltip_text(timeScale_, "The time in the slide, its fade-in included");
  g_signal_connect(timeScale_, "value-changed", Callback(+[](GtkRange* range, gpointer d) {
    auto* self = static_cast<MakerWindow*>(d);
    // A status line from the player moves this slider too; without the check each one would be
    // sent back as a jump in time.
    if (self->refreshing_) return;
    char command[64];
    std::snprintf(command, sizeof command, "time %.3f", gtk_range_get_value(range));
    self->preview_->Send(command);
  }), this);
  timeLabel_ = gtk_label_new("0.0 s");
  gtk_label_set_width_chars(GTK_LABEL(timeLabel_), 8);
  gtk_box_pack_start(GTK_BOX(clock), playButton_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(clock), timeScale_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(clock), timeLabel_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(middle), clock, FALSE, FALSE, 0);

  GtkWidget* lists = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  // Builds one titled list with its buttons, for the objects and for the music. It hands the view
  // and the store back through the pointers and drops its own reference to the store, so the view
  // keeps it. Text in the column is markup and has to be escaped.
  auto listColumn = [&](const char* title, GtkWidget** view, GtkListStore** store, GtkWidget* buttons) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget* heading = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(heading), title);
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
    *store = gtk_list_store_new(1, G_TYPE_STRING);
    *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(*store));
    g_object_unref(*store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(*view), FALSE);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(*view), -1, "", gtk_cell_renderer_text_new(), "markup", 0, nullptr);
    GtkWidget* s = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(s), *view);
    gtk_box_pack_start(GTK_BOX(box), s, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(lists), box, TRUE, TRUE, 0);
  };
  GtkWidget* objectButtons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  GtkWidget* addObject = gtk_menu_button_new();
  gtk_button_set_label(GTK_BUTTON(addObject), "Add ▾");
  gtk_widget_set_tooltip_text(addObject, "Add an animal, particles, a 3D object or an effect to the slide, or change its picture layer");
  {
    GtkWidget* menu = gtk_menu_new();
    for (const std::string& group : PresetGroups()) {
      GtkWidget* item = gtk_menu_item_new_with_label(group.c_str());
      GtkWidget* sub = gtk_menu_new();
      for (const Preset& preset : Presets()) {
        if (preset.group != group) continue;
        GtkWidget* entry = gtk_menu_item_new_with_label(preset.name.c_str());
        g_object_set_data_full(G_OBJECT(entry), "preset", g_strdup(preset.id.c_str()), g_free);
        g_signal_connect(entry, "activate", Callback(+[](GtkMenuItem* i, gpointer d) {
          static_cast<MakerWindow*>(d)->AddPreset(static_cast<const char*>(g_object_get_data(G_OBJECT(i), "preset")));
        }), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(sub), entry);
      }
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(addObject), menu);
  }
  gtk_box_pack_start(GTK_BOX(objectButtons), addObject, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(objectButtons), Button("Remove", "Remove the object", Callback(+[](MakerWindow* w) { w->RemoveObject(); }), this), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(objectButtons), Button("↑", "Draw the object above the one before it", Callback(+[](MakerWindow* w) { w->MoveObject(-1); }), this), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(objectButtons), Button("↓", "Draw the object below the one after it", Callback(+[](MakerWindow* w) { w->MoveObject(1); }), this), FALSE, FALSE, 0);
  listColumn("<b>On this slide</b>", &objects_, &objectStore_, objectButtons);
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(objects_)), "changed", Callback(+[](GtkTreeSelection* s, gpointer d) {
    auto* self = static_cast<MakerWindow*>(d);
    if (self->refreshing_) return;
    GtkTreeModel* m;
    GtkTreeIter it;
    if (!gtk_tree_selection_get_selected(s, &m, &it)) return;
    GtkTreePath* path = gtk_tree_model_get_path(m, &it);
    // The row number is stored as it is: 0 is the picture layer and n is object n - 1. Choosing a
    // row changes nothing in the scene, so the properties are shown directly and not through
    // OnChanged.
    self->objectRow = size_t(gtk_tree_path_get_indices(path)[0]);
    gtk_tree_path_free(path);
    self->properties_->Show();
  }), this);
  GtkWidget* musicButtons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  gtk_box_pack_start(GTK_BOX(musicButtons), Button("Add music…", "Add music files (MP3, OGG, FLAC, WAV)", Callback(+[](MakerWindow* w) { w->AddMusicDialog(); }), this), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(musicButtons), Button("Remove", "Remove the music", Callback(+[](MakerWindow* w) { w->RemoveMusic(); }), this), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(musicButtons), Button("↑", "Play it earlier", Callback(+[](MakerWindow* w) { w->MoveMusic(-1); }), this), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(musicButtons), Button("↓", "Play it later", Callback(+[](MakerWindow* w) { w->MoveMusic(1); }), this), FALSE, FALSE, 0);
  listColumn("<b>Music</b>", &music_, &musicStore_, musicButtons);
  gtk_box_pack_start(GTK_BOX(middle), lists, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(columns), middle, TRUE, TRUE, 0);

  gtk_box_pack_start(GTK_BOX(columns), properties_->Widget(), FALSE, FALSE, 0);

  status_ = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(status_), 0);
  gtk_label_set_ellipsize(GTK_LABEL(status_), PANGO_ELLIPSIZE_END);
  gtk_widget_set_margin_start(status_, 8);
  gtk_widget_set_margin_bottom(status_, 4);
  gtk_box_pack_start(GTK_BOX(outer), status_, FALSE, FALSE, 0);

  // Pictures dropped from a file manager become slides.
  static GtkTargetEntry uris[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(window_, GTK_DEST_DEFAULT_ALL, uris, 1, GDK_ACTION_COPY);
  g_signal_connect(window_, "drag-data-received", G_CALLBACK(OnDrop), this);
  gtk_widget_show_all(window_);
}

void MakerWindow::BuildMenus(GtkWidget* box) {
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accel);
  GtkWidget* bar = gtk_menu_bar_new();
  auto menu = [&](const char* title) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(title);
    GtkWidget* sub = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(sub), accel);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
    return sub;
  };
  // Adds an entry with an optional shortcut. The handler is connected swapped and so gets the
  // window; being a plain function pointer it can capture nothing.
  auto item = [&](GtkWidget* sub, const char* label, const char* keys, void (*run)(MakerWindow*)) {
    GtkWidget* entry = gtk_menu_item_new_with_mnemonic(label);
    if (keys) {
      guint key;
      GdkModifierType mods;
      gtk_accelerator_parse(keys, &key, &mods);
      gtk_widget_add_accelerator(entry, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
    }
    g_signal_connect_swapped(entry, "activate", G_CALLBACK(run), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(sub), entry);
    return entry;
  };
  auto separator = [](GtkWidget* sub) { gtk_menu_shell_append(GTK_MENU_SHELL(sub), gtk_separator_menu_item_new()); };
  GtkWidget* file = menu("_File");
  item(file, "_New from photos…", "<Control>n", [](MakerWindow* w) { w->NewFromPhotos(); });
  item(file, "_Open…", "<Control>o", [](MakerWindow* w) { w->Open(); });
  item(file, "_Save", "<Control>s", [](MakerWindow* w) { w->Save(); });
  item(file, "Save _As…", "<Control><Shift>s", [](MakerWindow* w) { w->SaveAs(); });
  separator(file);
  item(file, "_Make screensaver…", "<Control>m", [](MakerWindow* w) { w->MakeScreensaver(); });
  item(file, "_Install as my screensaver…", nullptr, [](MakerWindow* w) { w->InstallScreensaver(); });
  item(file, "_Export frames…", "<Control>e", [](MakerWindow* w) { w->ExportFrames(); });
  separator(file);
  item(file, "_Quit", "<Control>q", [](MakerWindow* w) {
    // The autosave is removed once the user has saved or given up the changes, so the next start
    // finds nothing to recover. Cancelling leaves both the file and the window.
    if (w->MayDiscard()) {
      w->model.RemoveAutosave();
      gtk_main_quit();
    }
  });
  GtkWidget* edit = menu("_Edit");
  undoItem_ = item(edit, "_Undo", "<Control>z", [](MakerWindow* w) { w->Undo(); });
  redoItem_ = item(edit, "_Redo", "<Control><Shift>z", [](MakerWindow* w) { w->Redo(); });
  {
    guint key;
    GdkModifierType mods;
    gtk_accelerator_parse("<Control>y", &key, &mods);
    gtk_widget_add_accelerator(redoItem_, "activate", accel, key, mods, GtkAccelFlags(0));
  }
  GtkWidget* slides = menu("_Slides");
  item(slides, "_Add pictures…", "<Control>i", [](MakerWindow* w) { w->AddPicturesDialog(); });
  item(slides, "_Duplicate", "<Control>d", [](MakerWindow* w) { w->DuplicateSlide(); });
  item(slides, "De_lete", "<Control>Delete", [](MakerWindow* w) { w->DeleteSlide(); });
  item(slides, "Move _up", "<Control>Page_Up", [](MakerWindow* w) { w->MoveSlide(-1); });
  item(slides, "Move do_wn", "<Control>Page_Down", [](MakerWindow* w) { w->MoveSlide(1); });
  separator(slides);
  item(slides, "_Play or pause", "<Control>p", [](MakerWindow* w) { w->TogglePlay(); });
  GtkWidget* objects = menu("_Objects");
  {
    GtkWidget* add = gtk_menu_item_new_with_mnemonic("_Add");
    GtkWidget* groups = gtk_menu_new();
    // The same presets as under the Add button, here with mnemonics chosen anew for each menu.
    // inGroup and names run side by side, so label i belongs to preset i; the pointers need the
    // list from Presets() to stay in place.
    const std::vector<std::string> groupNames = PresetGroups();
    const std::vector<std::string> groupLabels = Mnemonics(groupNames);
    for (size_t g = 0; g < groupNames.size(); ++g) {
      GtkWidget* groupItem = gtk_menu_item_new_with_mnemonic(groupLabels[g].c_str());
      GtkWidget* sub = gtk_menu_new();
      std::vector<const Preset*> inGroup;
      std::vector<std::string> names;
      for (const Preset& preset : Presets())
        if (preset.group == groupNames[g]) {
          inGroup.push_back(&preset);
          names.push_back(preset.name);
        }
      const std::vector<std::string> labels = Mnemonics(names);
      for (size_t i = 0; i < inGroup.size(); ++i) {
        GtkWidget* entry = gtk_menu_item_new_with_mnemonic(labels[i].c_str());
        g_object_set_data_full(G_OBJECT(entry), "preset", g_strdup(inGroup[i]->id.c_str()), g_free);
        g_signal_connect(entry, "activate", Callback(+[](GtkMenuItem* it, gpointer d) {
          static_cast<MakerWindow*>(d)->AddPreset(static_cast<const char*>(g_object_get_data(G_OBJECT(it), "preset")));
        }), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(sub), entry);
      }
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(groupItem), sub);
      gtk_menu_shell_append(GTK_MENU_SHELL(groups), groupItem);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(add), groups);
    gtk_menu_shell_append(GTK_MENU_SHELL(objects), add);
  }
  item(objects, "_Remove", nullptr, [](MakerWindow* w) { w->RemoveObject(); });
  item(objects, "Move _up", nullptr, [](MakerWindow* w) { w->MoveObject(-1); });
  item(objects, "Move _down", nullptr, [](MakerWindow* w) { w->MoveObject(1); });
  GtkWidget* music = menu("_Music");
  item(music, "_Add music…", nullptr, [](MakerWindow* w) { w->AddMusicDialog(); });
  item(music, "_Remove", nullptr, [](MakerWindow* w) { w->RemoveMusic(); });
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
}

// ---- keeping the window with the scene ----

void MakerWindow::OnChanged() {
  // The model may report a change before Build has made the widgets used below.
  if (!window_) return;
  // After the last of three slides is deleted the selection goes from 2 to 1. With none left it is
  // 0, which names no slide, so code that uses slide compares it with SlideCount first.
  if (slide >= model.SlideCount()) slide = model.SlideCount() ? model.SlideCount() - 1 : 0;
  // Row 0 is the layer, so with two objects the rows 0 to 2 are good and only a row above the
  // count is dropped. This must come before the refreshes, which select by these values.
  if (objectRow && slide < model.SlideCount() && *objectRow > model.ObjectCount(slide)) objectRow.reset();
  RefreshTitle();
  RefreshSlides();
  RefreshObjects();
  RefreshMusic();
  // Rebuilding destroys the property widgets, and one of them may be the sender of the signal that
  // led here, so it waits until the handlers are done. The stored id lets several changes share
  // one rebuild.
  if (!fromProperties && !propertiesIdle_)
    propertiesIdle_ = g_idle_add([](gpointer d) -> gboolean {
      auto* self = static_cast<MakerWindow*>(d);
      self->propertiesIdle_ = 0;
      self->properties_->Show();
      return G_SOURCE_REMOVE;
    }, this);
  gtk_widget_set_sensitive(undoItem_, model.CanUndo());
  gtk_widget_set_sensitive(redoItem_, model.CanRedo());
  gtk_menu_item_set_label(GTK_MENU_ITEM(undoItem_), model.CanUndo() ? ("_Undo " + model.UndoName()).c_str() : "_Undo");
  gtk_menu_item_set_label(GTK_MENU_ITEM(redoItem_), model.CanRedo() ? ("_Redo " + model.RedoName()).c_str() : "_Redo");
  gtk_widget_queue_draw(area_);
  ScheduleAutosave();
}

void MakerWindow::RefreshTitle() { gtk_window_set_title(GTK_WINDOW(window_), model.Title().c_str()); }

GdkPixbuf* MakerWindow::Thumbnail(const fs::path& picture) {
  // The key joins the path and the time of the last change, so an edited picture is read again
  // while an unchanged one is found at once. A failed load is kept as null and not tried again at
  // each refresh. The cache owns the pixbufs; callers borrow them. Pictures are fitted into 96 by
  // 54 with their shape kept: 4000 by 3000 gives 72 by 54.
  std::error_code code;
  const auto stamp = fs::exists(picture, code) ? fs::last_write_time(picture, code).time_since_epoch().count() : 0;
  const std::string key = picture.string() + "@" + std::to_string(stamp);
  auto found = thumbnails_.find(key);
  if (found != thumbnails_.end()) return found->second;
  GdkPixbuf* pixbuf = picture.empty() ? nullptr : gdk_pixbuf_new_from_file_at_scale(picture.c_str(), 96, 54, TRUE, nullptr);
  thumbnails_[key] = pixbuf;
  return pixbuf;
}

void MakerWindow::RefreshSlides() {
  // Clearing and selecting set off the selection handler, which this flag silences. It is a plain
  // bool, not a counter, so one refresh must not run inside another.
  refreshing_ = true;
  gtk_list_store_clear(slideStore_);
  for (size_t i = 0; i < model.SlideCount(); ++i) {
    const auto times = model.SlideTimes(i);
    std::string text = "<b>" + Escaped(model.SlideName(i)) + "</b>\n<small>" + std::to_string(times[0]) + " s in, " +
                       std::to_string(times[1]) + " s, " + std::to_string(times[2]) + " s out</small>";
    GtkTreeIter it;
    gtk_list_store_append(slideStore_, &it);
    gtk_list_store_set(slideStore_, &it, kSlideThumb, Thumbnail(model.SlidePictureFile(i)), kSlideText, text.c_str(),
                       kSlideIndex, gint(i), -1);
    if (i == slide) gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(slides_)), &it);
  }
  if (slide < model.SlideCount()) {
    const auto times = model.SlideTimes(slide);
    // Fade-in, showing and fade-out added up: 1, 5 and 2 give a slider from 0 to 8. The end is at
    // least 1, since a slide of no length would leave the slider without a range.
    gtk_range_set_range(GTK_RANGE(timeScale_), 0, std::max(1u, times[0] + times[1] + times[2]));
  }
  refreshing_ = false;
}

void MakerWindow::RefreshObjects() {
  refreshing_ = true;
  gtk_list_store_clear(objectStore_);
  if (slide < model.SlideCount()) {
    const std::string layer = model.ClassOf({Target::Part::Layer, slide, 0});
    std::string friendly = "Picture";
    // No break here, so the last layer preset with this class gives the name, as in
    // PropertiesView::Show; for the objects below the first match counts.
    for (const Preset& preset : Presets())
      if (preset.layer && preset.className == layer) friendly = preset.name;
    GtkTreeIter it;
    gtk_list_store_append(objectStore_, &it);
    const std::string picture = fs::path(model.SlidePicture(slide)).filename().string();
    gtk_list_store_set(objectStore_, &it, 0, ("<i>Picture layer</i>: " + Escaped(friendly) + (picture.empty() ? "" : " · " + Escaped(picture))).c_str(), -1);
    if (objectRow && *objectRow == 0) gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(objects_)), &it);
    for (size_t i = 0; i < model.ObjectCount(slide); ++i) {
      const std::string cls = model.ClassOf({Target::Part::Object, slide, i});
      std::string kind = cls;
      for (const Preset& preset : Presets())
        if (!preset.layer && preset.className == cls) {
          kind = preset.name;
          break;
        }
      gtk_list_store_append(objectStore_, &it);
      gtk_list_store_set(objectStore_, &it, 0, (Escaped(model.ObjectName(slide, i)) + " <small>(" + Escaped(kind) + ")</small>").c_str(), -1);
      if (objectRow && *objectRow == i + 1) gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(objects_)), &it);
    }
  }
  refreshing_ = false;
}

void MakerWindow::RefreshMusic() {
  // No refreshing_ here, since Build connects no handler to this list's selection. Refilling drops
  // the selection, which MoveMusic therefore sets again.
  gtk_list_store_clear(musicStore_);
  for (size_t i = 0; i < model.MusicCount(); ++i) {
    GtkTreeIter it;
    gtk_list_store_append(musicStore_, &it);
    gtk_list_store_set(musicStore_, &it, 0, Escaped(model.MusicName(i)).c_str(), -1);
  }
}

void MakerWindow::ScheduleAutosave() {
  // A running timer is left to run and not started over: changes at 0, 50 and 150 ms are written
  // together at 200 ms, and a long burst is still written about five times a second.
  if (autosaveTimer_) return;
  // Edits that come in a burst (a spin button held down) are written once.
  autosaveTimer_ = g_timeout_add(200, [](gpointer d) -> gboolean {
    auto* self = static_cast<MakerWindow*>(d);
    self->autosaveTimer_ = 0;
    self->WriteAutosaveNow();
    return G_SOURCE_REMOVE;
  }, this);
}

void MakerWindow::WriteAutosaveNow() {
  // While the recovery question is open the file on disk is the thing being asked about, so the
  // write is put off by another 200 ms.
  if (holdAutosave_) {
    ScheduleAutosave();
    return;
  }
  try {
    model.WriteAutosave();
  } catch (const std::exception& e) {
    Say(std::string("The autosave cannot be written: ") + e.what());
    return;
  }
  GdkWindow* native = gtk_widget_get_window(area_);
  if (!native || model.SlideCount() == 0) {
    preview_->Stop();
    return;
  }
  // Read before Play, which may start a player and would hide the difference.
  const bool wasRunning = preview_->Running();
  preview_->Play(GDK_WINDOW_XID(native), model.AutosaveFile());
  // The player reads the new scene now rather than when it notices the save, and when the
  // slides moved (added, removed, reordered) it is told again which one is selected: by its
  // place in the new scene.
  std::string signature;
  // Names and pictures of the slides in order stand for their arrangement. An edit that touches
  // neither leaves the signature as it was, and a running player is then told to reload but not to
  // change slides.
  for (size_t i = 0; i < model.SlideCount(); ++i) signature += model.SlideName(i) + '\n' + model.SlidePicture(i) + '\n';
  if (wasRunning) preview_->Send("reload");
  // The command counts from 1, so slide 2 is sent as "slide 3". A player just started is told only
  // when the selection is not the first slide.
  if ((wasRunning && signature != shownSlides_) || (!wasRunning && slide > 0))
    preview_->Send("slide " + std::to_string(slide + 1));
  shownSlides_ = signature;
}

// Makes a slide the selected one. The object row belongs to the old slide and is dropped when the
// slide changes. tellPlayer is false after edits, because the autosave that follows tells the
// player itself once the order has changed; naming the slide before that would point into the old
// scene.
void MakerWindow::SelectSlide(size_t index, bool tellPlayer) {
  if (index >= model.SlideCount()) return;
  const bool changedSlide = index != slide;
  slide = index;
  if (changedSlide) objectRow.reset();
  RefreshObjects();
  RefreshSlides();
  properties_->Show();
  if (tellPlayer) preview_->Send("slide " + std::to_string(index + 1));
}

void MakerWindow::OnSlidesReordered() {
  // A drag in the list moved one row: find which, and make it a command.
  std::vector<int> order;
  GtkTreeIter it;
  GtkTreeModel* m = GTK_TREE_MODEL(slideStore_);
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
    gint index;
    gtk_tree_model_get(m, &it, kSlideIndex, &index, -1);
    order.push_back(index);
  }
  if (order.size() != model.SlideCount()) {
    RefreshSlides();
    return;
  }
  for (size_t from = 0; from < order.size(); ++from)
    for (size_t to = 0; to < order.size(); ++to) {
      if (from == to) continue;
      // Each pair is tried on the unmoved order until the result is what the store shows. For {0,
      // 2, 3, 1}, taking out 1 and putting it back at place 3 fits. So to is the place after the
      // removal, and MoveSlide gets it in that sense.
      std::vector<int> moved(order.size());
      for (size_t i = 0; i < moved.size(); ++i) moved[i] = int(i);
      const int item = moved[from];
      moved.erase(moved.begin() + from);
      moved.insert(moved.begin() + to, item);
      if (moved == order) {
        // Set before the command, so a refresh that it causes selects the slide at its new place.
        slide = to;
        model.MoveSlide(from, to);
        return;
      }
    }
  // Nothing moved, or the order fits no single move: the list goes back to the model's order.
  RefreshSlides();
}

// Sorts out one line from the player: a slide status moves the clock, a build error is explained
// and traced to its item, and other lines are passed over. A status line is also the sign that the
// scene builds, and so clears an error shown before.
void MakerWindow::OnPlayerLine(const std::string& line) {
  if (const auto status = ParseSlideStatus(line)) {
    if (errorField_ || !errorText_.empty()) {
      errorField_.reset();
      errorTarget_.reset();
      errorText_.clear();
      Say("The scene builds again.");
      properties_->Show();
    }
    // The preview stays on the selected slide: when the show goes on by itself it comes back.
    if (status->index != slide && slide < model.SlideCount()) {
      preview_->Send("slide " + std::to_string(slide + 1));
      return;
    }
    // The state comes from the player and not from the button press, so the label shows what the
    // player really does.
    paused_ = status->paused;
    gtk_button_set_label(GTK_BUTTON(playButton_), paused_ ? "Play" : "Pause");
    refreshing_ = true;
    gtk_range_set_value(GTK_RANGE(timeScale_), status->seconds);
    refreshing_ = false;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", status->seconds);
    gtk_label_set_text(GTK_LABEL(timeLabel_), text);
    return;
  }
  if (const auto error = ParseBuildError(line)) {
    if (error->line == 0) return;  // an answer to a command of ours, not the scene's
    // The file and line are the autosave's, which the user never sees: the message says what
    // is wrong, the editor where.
    const size_t after = error->message.find(": ", error->file.size() + 1);
    // The search starts behind the file name, so a ": " inside the path is not taken. With file
    // "a.json", the message "a.json:12: bad value" is searched from 7, matches at 9 and is cut to
    // "bad value". Without a match the whole message stays.
    errorText_ = after == std::string::npos ? error->message : error->message.substr(after + 2);
    errorField_ = error->field;
    errorTarget_.reset();
    // The item whose text holds the line: the autosave is the scene as written now.
    try {
      // Parsing the scene's text gives its values their line numbers. If that fails, the error is
      // still told, without a place.
      const json::Value written = json::Parse(model.Text());
      const json::Value* slides = written.Find("slides");
      int best = 0;
      for (size_t s = 0; slides && s < slides->array.size(); ++s) {
        const json::Value& one = slides->array[s];
        // Keeps the item that starts last at or before the error's line. With a slide at 3, its
        // layer at 5 and objects at 9 and 14, an error at 11 belongs to the object at 9. Equal
        // starts go to the later call, so an object on the same line as its slide wins over the
        // slide.
        auto consider = [&](int start, Target target) {
          if (start <= error->line && start >= best) {
            best = start;
            errorTarget_ = target;
          }
        };
        consider(one.line, {Target::Part::Slide, s, 0});
        if (const json::Value* light = one.Find("light")) consider(light->line, {Target::Part::Layer, s, 0});
        if (const json::Value* list = one.Find("constructors"))
          for (size_t o = 0; o < list->array.size(); ++o) consider(list->array[o].line, {Target::Part::Object, s, o});
      }
    } catch (const std::exception&) {
    }
    std::string where;
    if (errorTarget_ && errorTarget_->slide < model.SlideCount()) {
      where = model.SlideName(errorTarget_->slide);
      if (errorTarget_->part == Target::Part::Object && errorTarget_->index < model.ObjectCount(errorTarget_->slide))
        where += ", " + model.ObjectName(errorTarget_->slide, errorTarget_->index);
      where += ": ";
    }
    Say("The scene does not build. " + where + errorText_);
    if (errorTarget_ && errorTarget_->slide < model.SlideCount()) {
      if (errorTarget_->part == Target::Part::Object) objectRow = errorTarget_->index + 1;
      else if (errorTarget_->part == Target::Part::Layer) objectRow = 0;
      if (errorTarget_->slide != slide) SelectSlide(errorTarget_->slide, false);
      else {
        RefreshObjects();
        properties_->Show();
      }
      if (errorTarget_->part == Target::Part::Slide && error->field == "picture") {
        // The short form's picture is shown with the layer.
        errorTarget_->part = Target::Part::Layer;
        // AddField marks a field only in the target that equals errorTarget_, so the part is
        // changed before the rows are built again.
        objectRow = 0;
        RefreshObjects();
        properties_->Show();
      }
    }
  }
}

void MakerWindow::Say(const std::string& text) { gtk_label_set_text(GTK_LABEL(status_), text.c_str()); }

// ---- files ----

void MakerWindow::LoadFile(const fs::path& given) {
  fs::path file = fs::absolute(given);
  std::string extension = file.extension().string();
  // The extension alone decides: ".json", in small or capital letters, is loaded as it is, and the
  // rest goes through pack::Dump.
  std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
  try {
    if (extension != ".json") {
      // A document or a player: its scene is written out into a folder first.
      const auto folder = AskFolderForDump(file);
      if (!folder) return;
      if (pack::Dump(file, *folder) != 0)
        throw std::runtime_error(file.filename().string() + " is not a document or a player that carries one, or the folder " +
                                 folder->string() + " holds a scene already");
      file = *folder / "scene.json";
    }
    model.Load(file);
    // Reached only when Load did not throw, so a failed load leaves selection and player as they
    // were. The player is stopped so that the next autosave starts one for this scene. Recovery is
    // asked last because it looks for an autosave of the file now open.
    slide = 0;
    objectRow.reset();
    preview_->Stop();
    Say("Opened " + file.string());
    OfferRecovery();
  } catch (const std::exception& e) {
    Message(window_, GTK_MESSAGE_ERROR, "Cannot open " + given.filename().string(), e.what());
  }
}

// Asks twice: first whether to make a scene, then for its folder, starting beside the input. No
// value means that the user backed out at either step.
std::optional<fs::path> MakerWindow::AskFolderForDump(const fs::path& input) {
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL,
                                             "%s is made into a scene you can edit", input.filename().c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "Choose a new folder for the scene and its pictures in the next window.");
  gtk_window_set_title(GTK_WINDOW(dialog), "Open as a new scene");
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  if (answer != GTK_RESPONSE_OK) return std::nullopt;
  return ChooseSave(window_, "Folder for the scene", "", true, input.parent_path());
}

void MakerWindow::OfferRecovery() {
  const auto found = SceneModel::Recoverable(model.AutosaveFile(), model.File());
  if (!found) return;
  // The dialog runs the main loop: nothing may write over the autosave until it is answered.
  holdAutosave_ = true;
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                             "Recover the changes that were not saved?");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "Vellumine Maker closed without saving %s. Its last state was kept.",
                                           model.File().empty() ? "a new scene" : model.File().filename().c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Discard", GTK_RESPONSE_REJECT, "_Recover", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_title(GTK_WINDOW(dialog), "Recover unsaved changes");
  // Closing the dialog counts as Discard, as only the Recover answer is acted on.
  const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Let go before the recovery, so the recovered scene is autosaved like any other change.
  holdAutosave_ = false;
  if (answer == GTK_RESPONSE_ACCEPT) {
    try {
      model.Recover(*found);
      Say("Recovered the unsaved changes.");
    } catch (const std::exception& e) {
      Say(std::string("Cannot recover: ") + e.what());
    }
  }
}

// True when the current scene may be dropped: it has no changes, they were saved, or the user gave
// them up. A failed or cancelled save gives false, as does closing the dialog, so callers must
// stop on false.
bool MakerWindow::MayDiscard() {
  if (!model.Dirty()) return true;
  const std::string name = model.File().empty() ? "Untitled" : model.File().filename().string();
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE,
                                             "Save the changes to %s?", name.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "If you don't save, your changes will be lost.");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Do_n't save", GTK_RESPONSE_REJECT, "_Cancel", GTK_RESPONSE_CANCEL, "_Save",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_title(GTK_WINDOW(dialog), "Save changes");
  const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  if (answer == GTK_RESPONSE_ACCEPT) return Save();
  return answer == GTK_RESPONSE_REJECT;
}

gboolean MakerWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<MakerWindow*>(data);
  // TRUE in both cases keeps GTK from destroying the window: after a cancel it stays in use, and
  // when quitting only the main loop is ended here.
  if (!self->MayDiscard()) return TRUE;
  self->model.RemoveAutosave();
  gtk_main_quit();
  return TRUE;
}

void MakerWindow::NewFromPhotos() {
  if (!MayDiscard()) return;
  const auto files = ChooseFiles(window_, "Choose the photos of the new screensaver", true, true);
  if (files.empty()) return;
  // Reached only with pictures chosen, so cancelling the chooser leaves the old scene and its
  // autosave alone.
  model.RemoveAutosave();
  model.LoadText("{\"slides\": []}", {});
  model.SetUntitledFolder(UntitledFolder());
  slide = 0;
  objectRow.reset();
  preview_->Stop();
  AddPictures(files);
  slide = 0;
  OnChanged();
}

void MakerWindow::Open() {
  if (!MayDiscard()) return;
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Open a scene, a document or a screensaver", GTK_WINDOW(window_),
                                                  GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL, "_Open",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileFilter* scenes = gtk_file_filter_new();
  gtk_file_filter_set_name(scenes, "Scenes (*.json)");
  gtk_file_filter_add_pattern(scenes, "*.json");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), scenes);
  StartIn(dialog, model.File().empty() ? Home() : model.Folder());
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "Documents and screensavers");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);
  const std::optional<fs::path> chosen = RunForOneFile(dialog);
  if (!chosen) return;
  // Removed while the model still stands for the scene being left; after LoadFile the model's
  // autosave would be that of the new one.
  model.RemoveAutosave();
  LoadFile(*chosen);
}

bool MakerWindow::Save() {
  // A scene without a file needs a name first. The result tells MayDiscard whether the changes
  // were saved.
  if (model.File().empty()) return SaveAs();
  try {
    model.Save(model.File());
    Say("Saved " + model.File().string());
    return true;
  } catch (const std::exception& e) {
    Message(window_, GTK_MESSAGE_ERROR, "The scene was not saved", e.what());
    return false;
  }
}

bool MakerWindow::SaveAs() {
  const std::string name = model.File().empty() ? "scene.json" : model.File().filename().string();
  const auto chosen = ChooseSave(window_, "Save the scene", name, false, model.File().empty() ? Home() : model.Folder());
  if (!chosen) return false;
  fs::path file = *chosen;
  // Adds to the name and does not replace an ending: "trip" gives "trip.json" and "trip.v2" gives
  // "trip.v2.json".
  if (file.extension() != ".json") file += ".json";
  try {
    model.Save(file);
    Say("Saved " + file.string());
    return true;
  } catch (const std::exception& e) {
    Message(window_, GTK_MESSAGE_ERROR, "The scene was not saved", e.what());
    return false;
  }
}

// ---- editing ----

void MakerWindow::AddPicturesDialog() { AddPictures(ChooseFiles(window_, "Add pictures", true, true)); }

void MakerWindow::AddPictures(const std::vector<fs::path>& files) {
  if (files.empty()) return;
  try {
    const auto pictures = authoring::PicturesOf(files);
    // New slides are of the kind the show has: photo slides in a photo show or a new one.
    const size_t count = model.SlideCount();
    const bool photos = count == 0 || model.ClassOf({Target::Part::Slide, count - 1, 0}) == "VL_Slide";
    // New slides go after the selected one: with slide 2 selected the first new one becomes 3 and
    // is selected.
    const size_t at = count == 0 ? 0 : slide + 1;
    model.AddPictures(pictures, at, photos);
    SelectSlide(at, false);
    Say("Added " + std::to_string(pictures.size()) + (pictures.size() == 1 ? " picture." : " pictures."));
  } catch (const std::exception& e) {
    Say(e.what());
  }
}

void MakerWindow::AddPreset(const std::string& id) {
  if (slide >= model.SlideCount()) {
    Say("Add a picture first: objects live on a slide.");
    return;
  }
  const Preset* preset = FindPreset(id);
  if (!preset) return;
  PresetContext context;
  const fs::path picture = model.SlidePictureFile(slide);
  int width = 0, height = 0;
  // Reads the size without loading the whole picture. If it cannot be told, the context keeps its
  // own defaults.
  if (!picture.empty() && gdk_pixbuf_get_file_info(picture.c_str(), &width, &height) && width > 0 && height > 0) {
    context.pictureWidth = width;
    context.pictureHeight = height;
  }
  context.sprite = [this](const std::string& file) { return model.Written(SpriteFile(file)); };
  context.newGuid = [] { return GuidToString(NewGuid()); };
  try {
    json::Value made = MakePreset(id, context);
    // Three ways in: a layer replaces the slide's own and is row 0; an effect goes to the end,
    // where the new count is also its row; anything else goes in at 0 and is row 1. With two
    // objects before, an effect becomes index 2 and row 3.
    if (preset->layer) {
      model.SetLayer(slide, std::move(made));
      objectRow = 0;
    } else if (preset->group == "Effects") {
      // An effect draws the picture again: under the slide's other objects, which are drawn
      // after it (the list's first is drawn on top).
      model.AddObject(slide, std::move(made));
      objectRow = model.ObjectCount(slide);
    } else {
      model.AddObject(slide, std::move(made), 0);
      objectRow = 1;
    }
    // A refresh during the edit still went by the old objectRow, so the list is filled again to
    // select the new object.
    RefreshObjects();
    properties_->Show();
    Say("Added " + preset->name + ".");
  } catch (const std::exception& e) {
    Say(e.what());
  }
}

void MakerWindow::DuplicateSlide() {
  if (slide >= model.SlideCount()) return;
  model.DuplicateSlide(slide);
  SelectSlide(slide + 1, false);
}

void MakerWindow::DeleteSlide() {
  if (slide >= model.SlideCount()) return;
  // The selection keeps its number, so the next slide moves into it; after the last one OnChanged
  // steps back.
  model.DeleteSlide(slide);
}

void MakerWindow::MoveSlide(int by) {
  // Signed, so that one step before the first slide is -1 and is refused, not a huge index.
  const long to = long(slide) + by;
  if (slide >= model.SlideCount() || to < 0 || size_t(to) >= model.SlideCount()) return;
  model.MoveSlide(slide, size_t(to));
  SelectSlide(size_t(to), false);
}

void MakerWindow::RemoveObject() {
  if (!objectRow || *objectRow == 0 || slide >= model.SlideCount()) {
    Say("Choose an object in the list first (the picture layer stays).");
    return;
  }
  // Row n is object n - 1. The row is dropped only after the model has changed, so OnChanged runs
  // once more to show the list without a selection and, in the properties, the layer.
  model.RemoveObject(slide, *objectRow - 1);
  objectRow.reset();
  OnChanged();
}

void MakerWindow::MoveObject(int by) {
  if (!objectRow || *objectRow == 0 || slide >= model.SlideCount()) return;
  // From row to index and back: row 2 moved up is index 1 going to 0, then row 1. Row 0, the
  // layer, does not move.
  const long to = long(*objectRow - 1) + by;
  if (to < 0 || size_t(to) >= model.ObjectCount(slide)) return;
  model.MoveObject(slide, *objectRow - 1, size_t(to));
  objectRow = size_t(to) + 1;
  RefreshObjects();
}

void MakerWindow::AddMusicDialog() {
  const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
  model.AddMusic(ChooseFiles(window_, "Add music", false, true, music ? fs::path(music) : Home()));
}

void MakerWindow::RemoveMusic() {
  GtkTreeModel* m;
  GtkTreeIter it;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(music_)), &m, &it)) return;
  GtkTreePath* path = gtk_tree_model_get_path(m, &it);
  const int index = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  model.RemoveMusic(size_t(index));
}

void MakerWindow::MoveMusic(int by) {
  GtkTreeModel* m;
  GtkTreeIter it;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(music_)), &m, &it)) return;
  GtkTreePath* path = gtk_tree_model_get_path(m, &it);
  const int index = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  const int to = index + by;
  if (to < 0 || size_t(to) >= model.MusicCount()) return;
  model.MoveMusic(size_t(index), size_t(to));
  // The refill after a change loses the selection; setting it again lets the button be pressed
  // several times for the same piece.
  GtkTreePath* moved = gtk_tree_path_new_from_indices(to, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(music_)), moved);
  gtk_tree_path_free(moved);
}

void MakerWindow::Undo() {
  if (!model.CanUndo()) return;
  // Read first: after the step the name is that of another one.
  const std::string name = model.UndoName();
  model.Undo();
  Say("Undid: " + name);
}

void MakerWindow::Redo() {
  if (!model.CanRedo()) return;
  const std::string name = model.RedoName();
  model.Redo();
  Say("Redid: " + name);
}

// paused_ changes when the player reports it, not here, so a command that gets lost leaves the
// button right.
void MakerWindow::TogglePlay() { preview_->Send(paused_ ? "play" : "pause"); }

// ---- screensavers ----

void MakerWindow::MakeScreensaver() {
  if (model.SlideCount() == 0) {
    Say("Add pictures first.");
    return;
  }
  // The tool reads the scene from the autosave, and the last edits may still be waiting for the
  // timer.
  WriteAutosaveNow();
  const std::string stem = model.File().empty() ? "my-screensaver" : model.File().stem().string();
  const auto output = ChooseSave(window_, "Make a screensaver", stem, false, model.File().empty() ? Home() : model.Folder());
  if (!output) return;
  Progress* progress = ShowProgress(window_, "Making the screensaver", "Putting the pictures and the player together…");
  const fs::path out = *output;
  // The job goes on after this method has returned, so progress and out are copied into the
  // callback, which closes the progress window before it shows a message. A tool that cannot be
  // started comes here too, with status -1 and the reason as its output.
  RunJob({ToolPath("vellumine-pack").string(), "build", model.AutosaveFile().string(), "--exe", "-o", out.string()},
         [this, progress, out](int status, const std::string& output) {
           CloseProgress(progress);
           if (status == 0)
             Message(window_, GTK_MESSAGE_INFO, "The screensaver is made",
                     out.string() + " plays your scene.\n\nTry it: run \"" + out.string() +
                         " /s\". To use it as your screensaver, choose File ▸ Install as my screensaver.");
           else
             Message(window_, GTK_MESSAGE_ERROR, "The screensaver was not made", LastLines(output));
         });
}

void MakerWindow::InstallScreensaver() {
  if (model.SlideCount() == 0) {
    Say("Add pictures first.");
    return;
  }
  WriteAutosaveNow();
  GtkWidget* dialog = gtk_dialog_new_with_buttons("Install as my screensaver", GTK_WINDOW(window_), GTK_DIALOG_MODAL,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Install", GTK_RESPONSE_ACCEPT, nullptr);
  GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new("The name shown in the list of screensavers:"), FALSE, FALSE, 4);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), model.File().empty() ? "My photos" : model.File().stem().c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 4);
  gtk_widget_show_all(dialog);
  const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
  const std::string label = gtk_entry_get_text(GTK_ENTRY(entry));
  gtk_widget_destroy(dialog);
  if (answer != GTK_RESPONSE_ACCEPT || label.empty()) return;
  const std::string name = SaverNameOf(label);
  // The build goes to the temporary folder first; the process id keeps two running makers from
  // writing the same file. "My photos" in process 4321 gives "vellumine-my-photos-4321".
  const fs::path built = fs::path(g_get_tmp_dir()) / (name + "-" + std::to_string(getpid()));
  Progress* progress = ShowProgress(window_, "Installing the screensaver", "1 of 2: putting the pictures and the player together…");
  const std::string pack = ToolPath("vellumine-pack").string();
  RunJob({pack, "build", model.AutosaveFile().string(), "--exe", "-o", built.string()},
         [this, progress, built, name, label, pack](int status, const std::string& output) {
           // The second step needs the built file, so a failure ends the chain here. On success
           // the same progress window goes on to the second job and is closed there.
           if (status != 0) {
             CloseProgress(progress);
             Message(window_, GTK_MESSAGE_ERROR, "The screensaver was not made", LastLines(output));
             return;
           }
           Step(progress, "2 of 2: installing it for you and telling the screensaver programs…", 0.5);
           // For this user: under ~/.local, where the screensaver programs look for a user's own.
           RunJob({pack, "install-saver", name, "--from", built.string(), "--label", label, "--prefix",
                   (Home() / ".local").string()},
                  [this, progress, built, name, label](int status, const std::string& output) {
                    std::error_code code;
                    // The built copy has served once install-saver has ended, whether it succeeded
                    // or not. The error_code form keeps a failed removal from throwing inside the
                    // callback.
                    fs::remove(built, code);
                    CloseProgress(progress);
                    if (status != 0) {
                      Message(window_, GTK_MESSAGE_ERROR, "The screensaver was not installed", LastLines(output));
                      return;
                    }
                    Message(window_, GTK_MESSAGE_INFO, "\"" + label + "\" is installed",
                            "Next: open your desktop's screensaver settings and choose \"" + label +
                                "\" in the list.\n\nWith XScreenSaver, add this line to the programs list in "
                                "~/.xscreensaver:\n    " + name + " --root\n\nWhat was installed:\n" + output);
                    Say("Installed \"" + label + "\" as " + name + ".");
                  });
         });
}

void MakerWindow::ExportFrames() {
  if (model.SlideCount() == 0) {
    Say("Add pictures first.");
    return;
  }
  WriteAutosaveNow();
  const auto folder = ChooseSave(window_, "Export one frame of each slide into a folder", "", true,
                                 model.File().empty() ? PicturesFolder() : model.Folder());
  if (!folder) return;
  const std::string stem = model.File().empty() ? "slide" : model.File().stem().string();
  Progress* progress = ShowProgress(window_, "Exporting frames", "Drawing one frame of each slide…");
  const fs::path out = *folder;
  // The "%s" is part of the argument and is left for the tool to fill in; nothing here formats it.
  // With "trip.json" open the pattern is "trip-%s.png" in the chosen folder. The scene again comes
  // from the autosave written above.
  RunJob({ToolPath("vellumine").string(), "--render", (out / (stem + "-%s.png")).string(), "--each-slide", "--size",
          "1920x1080", "--scene", model.AutosaveFile().string()},
         [this, progress, out](int status, const std::string& output) {
           CloseProgress(progress);
           if (status == 0) {
             Say("Exported the frames into " + out.string());
             Message(window_, GTK_MESSAGE_INFO, "The frames are exported", "One picture of each slide is in " + out.string() + ".");
           } else {
             Message(window_, GTK_MESSAGE_ERROR, "The frames were not exported", LastLines(output));
           }
         });
}

void MakerWindow::OnDrop(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                         gpointer self) {
  gchar** uris = gtk_selection_data_get_uris(data);
  std::vector<fs::path> files;
  for (gchar** uri = uris; uri && *uri; ++uri) {
    // Undoes the escapes, so "%20" is a space again, and gives null for an address that is not a
    // local file; such entries are left out.
    gchar* file = g_filename_from_uri(*uri, nullptr, nullptr);
    if (file) files.emplace_back(file);
    g_free(file);
  }
  g_strfreev(uris);
  // Ends the drag before the pictures are added, so the source program does not wait for that
  // work. Success is reported only when a file was found.
  gtk_drag_finish(context, !files.empty(), FALSE, time);
  static_cast<MakerWindow*>(self)->AddPictures(files);
}

}  // namespace vellumine::maker
