// The maker's window: the slide list, the objects of the selected slide, the property editor
// made from the field descriptions, the music, and the player drawing the preview.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "maker/scene_model.h"

namespace vellumine::maker {

// Where the maker's own files are found: the player and vellumine-pack beside it, the
// presets' sprites from its data folder.
std::filesystem::path ToolPath(const std::string& name);
std::filesystem::path SpriteFile(const std::string& file);

// The player as a child drawing into a window of ours; it is started again when it dies.
class Preview {
 public:
  // status receives what the user should read in the status bar; answer every line the
  // player writes.
  Preview(std::function<void(const std::string&)> status, std::function<void(const std::string&)> answer);
  ~Preview();
  // Plays scene in the X window xid, following its saves; an empty scene stops it.
  void Play(unsigned long xid, const std::filesystem::path& scene);
  void Stop();
  void Send(const std::string& command);
  bool Running() const { return pid_ > 0; }

 private:
  void Start();
  static gboolean OnOutput(GIOChannel* channel, GIOCondition condition, gpointer self);
  static gboolean OnErrors(GIOChannel* channel, GIOCondition condition, gpointer self);
  static void OnExit(GPid pid, gint status, gpointer self);
  static gboolean OnRestart(gpointer self);

  std::function<void(const std::string&)> status_, answer_;
  unsigned long xid_ = 0;
  std::filesystem::path scene_;
  GPid pid_ = 0;
  int input_ = -1;
  guint outWatch_ = 0, errWatch_ = 0, childWatch_ = 0, restart_ = 0;
  std::string partial_, partialErr_, lastError_;
  int restarts_ = 0;
};

// A command run in the background, its output gathered; done hears its exit status.
void RunJob(const std::vector<std::string>& argv, std::function<void(int status, const std::string& output)> done);

class PropertiesView;

class MakerWindow {
 public:
  MakerWindow(std::optional<std::filesystem::path> open);
  ~MakerWindow();
  GtkWidget* Widget() const { return window_; }

  // Actions, as the menus, keys and drops run them.
  void NewFromPhotos();
  void Open();
  bool Save();
  bool SaveAs();
  void AddPicturesDialog();
  void AddPictures(const std::vector<std::filesystem::path>& files);
  void AddPreset(const std::string& id);
  void DuplicateSlide();
  void DeleteSlide();
  void MoveSlide(int by);
  void RemoveObject();
  void MoveObject(int by);
  void AddMusicDialog();
  void RemoveMusic();
  void MoveMusic(int by);
  void Undo();
  void Redo();
  void TogglePlay();
  void MakeScreensaver();
  void InstallScreensaver();
  void ExportFrames();
  // False when the user keeps the unsaved work (Cancel).
  bool MayDiscard();
  void Say(const std::string& text);

  SceneModel model;
  size_t slide = 0;
  // The selected row of the objects list: 0 the picture layer, k the object k - 1.
  std::optional<size_t> objectRow;
  // Set while the property editor makes an edit: it is not rebuilt under its own widget.
  bool fromProperties = false;

 private:
  friend class PropertiesView;
  void Build();
  void BuildMenus(GtkWidget* box);
  void OnChanged();
  void Refresh();
  void RefreshSlides();
  void RefreshObjects();
  void RefreshMusic();
  void RefreshTitle();
  void ScheduleAutosave();
  void WriteAutosaveNow();
  void SelectSlide(size_t index, bool tellPlayer);
  void OnPlayerLine(const std::string& line);
  void OnSlidesReordered();
  GdkPixbuf* Thumbnail(const std::filesystem::path& picture);
  void LoadFile(const std::filesystem::path& file);
  void OfferRecovery();
  std::optional<std::filesystem::path> AskFolderForDump(const std::filesystem::path& input);
  std::filesystem::path UntitledFolder() const;

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void OnDrop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer self);

  GtkWidget* window_ = nullptr;
  GtkWidget* slides_ = nullptr;     // GtkTreeView
  GtkListStore* slideStore_ = nullptr;
  GtkWidget* objects_ = nullptr;
  GtkListStore* objectStore_ = nullptr;
  GtkWidget* music_ = nullptr;
  GtkListStore* musicStore_ = nullptr;
  GtkWidget* area_ = nullptr;       // the preview's drawing area
  GtkWidget* hint_ = nullptr;       // shown over an empty preview
  GtkWidget* playButton_ = nullptr;
  GtkWidget* timeScale_ = nullptr;
  GtkWidget* timeLabel_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* undoItem_ = nullptr;
  GtkWidget* redoItem_ = nullptr;
  std::unique_ptr<PropertiesView> properties_;
  std::unique_ptr<Preview> preview_;
  std::map<std::string, GdkPixbuf*> thumbnails_;
  guint autosaveTimer_ = 0;
  guint propertiesIdle_ = 0;
  bool refreshing_ = false;
  bool holdAutosave_ = false;
  bool dragging_ = false;
  std::string shownSlides_;  // the slides' names and pictures when the player last read them
  bool paused_ = false;
  bool playerSlideKnown_ = false;
  double slideSeconds_ = 0;
  std::optional<std::string> errorField_;  // the field a build error names
  std::string errorText_;
  std::optional<Target> errorTarget_;
};

// The property editor of the selected slide and of its selected layer or object.
class PropertiesView {
 public:
  explicit PropertiesView(MakerWindow& window);
  GtkWidget* Widget() const { return scroll_; }
  void Show();  // rebuilt for the window's selection

 private:
  void AddSection(const std::string& heading, const Target& target, const std::string& className);
  void AddField(const Target& target, const struct FieldInfo& field, int row);
  MakerWindow& window_;
  GtkWidget* scroll_ = nullptr;
  GtkWidget* viewport_ = nullptr;
  GtkWidget* grid_ = nullptr;
  int rows_ = 0;
};

}  // namespace vellumine::maker
