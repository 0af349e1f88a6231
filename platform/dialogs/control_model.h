// Dialogs as a small, toolkit-free control model.
//
// A Dialog holds the controls of one template (ids, kinds, texts and places in dialog
// units, in template order) and their state. A DialogProcedure reacts to the messages a
// dialog procedure gets (init, command, tab notification) by reading and changing that
// state, as its Windows counterpart would with GetDlgItem and SendMessage. A DialogRunner
// shows a dialog: platform/gtk_dialogs builds GTK windows from the model; tests drive the
// procedures directly through the User* helpers below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- control model ---------------------------------------------------------------------

enum class ControlKind {
  DefaultPushButton,
  PushButton,
  GroupBox,
  CheckBox,     // automatic check box
  RadioButton,  // automatic radio button; consecutive radio buttons form one group
  Static,
  CentredStatic,
  Trackbar,     // vertical, ticks on both sides
  DropDownList,
  TabControl,
};

inline constexpr int kNoId = -1;  // group boxes and labels nobody asks for
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int BN_CLICKED = 0;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int TCN_SELCHANGE = -551;

struct Control {
  int id = kNoId;
  ControlKind kind = ControlKind::Static;
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  // trackbar
  int rangeMin = 0, rangeMax = 100, position = 0, tickFrequency = 1;
  // drop-down list: entries with their item data; selection -1 for none
  std::vector<std::string> entries;
  std::vector<intptr_t> itemData;
  int selection = -1;
  // tab control
  std::vector<std::string> tabs;
  int selectedTab = 0;
};

// One dialog: its template and the state of its controls. Calls on a control id the
// template lacks do nothing, and queries of it answer 0, empty, unchecked or the first tab.
class Dialog {
 public:
  int resourceId = 0;
  std::string caption;
  int width = 0, height = 0;  // dialog units
  std::vector<Control> controls;

  Control* Find(int id);
  const Control* Find(int id) const;

  void SetText(int id, std::string_view text);
  std::string Text(int id) const;
  void Check(int id, bool checked);
  bool IsChecked(int id) const;
  // Checks id and unchecks the other radio buttons of its group.
  void CheckRadio(int id);
  void Enable(int id, bool enabled);
  bool IsEnabled(int id) const;
  void SetTrackbarRange(int id, int low, int high);
  void SetTrackbarTicks(int id, int frequency);
  void SetTrackbarPosition(int id, int position);
  int TrackbarPosition(int id) const;
  void ResetList(int id);
  int AddListEntry(int id, std::string_view text, intptr_t itemData);
  void SelectListEntry(int id, int index);
  int ListSelection(int id) const;  // -1 when nothing is selected or there is no list
  intptr_t ListItemData(int id, int index) const;
  void InsertTab(int id, int position, std::string_view label);
  int SelectedTab(int id) const;

  // EndDialog: the runner closes the dialog and returns result.
  void End(int result) {
    ended = true;
    this->result = result;
  }
  bool ended = false;
  int result = 0;
};

class DialogProcedure {
 public:
  virtual ~DialogProcedure() = default;
  virtual bool OnInitDialog(Dialog& dialog) = 0;
  virtual bool OnCommand(Dialog& dialog, int id, int notification) = 0;
  virtual bool OnNotify(Dialog&, int /*id*/, int /*code*/) { return false; }
};

enum class MessageIcon { Information, Error };

// Shows dialogs and message boxes; one per toolkit, plus the tests' scripted one.
class DialogRunner {
 public:
  virtual ~DialogRunner() = default;
  // Builds the dialog, sends it OnInitDialog and runs it modally until it ends; returns
  // the result given to Dialog::End.
  virtual int RunModal(Dialog& dialog, DialogProcedure& procedure) = 0;
  virtual void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
  // Starts the user's browser at address; whether a browser process was started.
  virtual bool OpenWebAddress(std::string_view address) = 0;
};

// What a user's action does to the model before the procedure hears of it, the same for
// every runner: a click toggles a check box or selects a radio button, then sends the
// command; a list selection sends CBN_SELCHANGE; a tab switch sends TCN_SELCHANGE. Actions
// on disabled or missing controls do nothing.
void UserClick(Dialog& dialog, DialogProcedure& procedure, int id);
void UserSelectListEntry(Dialog& dialog, DialogProcedure& procedure, int id, int index);
void UserSelectTab(Dialog& dialog, DialogProcedure& procedure, int id, int index);
void UserMoveTrackbar(Dialog& dialog, int id, int position);
