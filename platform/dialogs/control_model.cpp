/*
 * Keeps a dialog's state in plain Control records and changes it for both the procedure and the
 * user. Dialog's methods look the control up by id on each call and quietly skip a missing one.
 * The free User functions at the end refuse actions on unusable controls, update the state first
 * and then, except for the trackbar, tell the procedure, which therefore reads the new state.
 * Radio buttons and trackbars are changed through the Dialog methods there, so the group and range
 * rules hold.
 */
#include "platform/dialogs/control_model.h"

#include <algorithm>

// ---- control model ---------------------------------------------------------------------

Control* Dialog::Find(int id) {
  // Several controls may carry kNoId, so it must never match; otherwise the first label or group
  // box would answer for it.
  if (id == kNoId) return nullptr;
  for (Control& control : controls)
    if (control.id == id) return &control;
  return nullptr;
}

const Control* Dialog::Find(int id) const { return const_cast<Dialog*>(this)->Find(id); }

void Dialog::SetText(int id, std::string_view text) {
  if (Control* control = Find(id)) control->text = text;
}

std::string Dialog::Text(int id) const {
  const Control* control = Find(id);
  return control ? control->text : std::string();
}

void Dialog::Check(int id, bool checked) {
  if (Control* control = Find(id)) control->checked = checked;
}

bool Dialog::IsChecked(int id) const {
  const Control* control = Find(id);
  return control && control->checked;
}

// Finds the group by walking both ways from the target until a control of another kind or the end
// of the list. With kinds Static, Radio, Radio, Radio, PushButton and the target at 2, first is 1
// and last is 3, so 1 and 3 are cleared and 2 is checked. Template order therefore defines the
// groups.
void Dialog::CheckRadio(int id) {
  Control* target = Find(id);
  if (!target || target->kind != ControlKind::RadioButton) return;
  size_t index = size_t(target - controls.data());
  size_t first = index, last = index;
  while (first > 0 && controls[first - 1].kind == ControlKind::RadioButton) --first;
  while (last + 1 < controls.size() && controls[last + 1].kind == ControlKind::RadioButton) ++last;
  for (size_t i = first; i <= last; ++i) controls[i].checked = (i == index);
}

void Dialog::Enable(int id, bool enabled) {
  if (Control* control = Find(id)) control->enabled = enabled;
}

bool Dialog::IsEnabled(int id) const {
  const Control* control = Find(id);
  return control && control->enabled;
}

void Dialog::SetTrackbarRange(int id, int low, int high) {
  if (Control* control = Find(id)) {
    control->rangeMin = low;
    control->rangeMax = high;
    // std::clamp is undefined when its upper bound is below the lower, hence the max: a range of 5
    // to 3 puts the position at 5.
    control->position = std::clamp(control->position, low, std::max(low, high));
  }
}

void Dialog::SetTrackbarTicks(int id, int frequency) {
  if (Control* control = Find(id)) control->tickFrequency = frequency;
}

void Dialog::SetTrackbarPosition(int id, int position) {
  if (Control* control = Find(id))
    control->position = std::clamp(position, control->rangeMin,
                                   std::max(control->rangeMin, control->rangeMax));
}

int Dialog::TrackbarPosition(int id) const {
  const Control* control = Find(id);
  return control ? control->position : 0;
}

void Dialog::ResetList(int id) {
  if (Control* control = Find(id)) {
    control->entries.clear();
    control->itemData.clear();
    control->selection = -1;
  }
}

// entries and itemData grow together, so one index, the returned one, serves both.
int Dialog::AddListEntry(int id, std::string_view text, intptr_t itemData) {
  Control* control = Find(id);
  if (!control) return -1;
  control->entries.emplace_back(text);
  control->itemData.push_back(itemData);
  return int(control->entries.size()) - 1;
}

void Dialog::SelectListEntry(int id, int index) {
  if (Control* control = Find(id))
    control->selection = (index >= 0 && index < int(control->entries.size())) ? index : -1;
}

int Dialog::ListSelection(int id) const {
  const Control* control = Find(id);
  return control ? control->selection : -1;
}

intptr_t Dialog::ListItemData(int id, int index) const {
  const Control* control = Find(id);
  if (!control || index < 0 || index >= int(control->itemData.size())) return -1;
  return control->itemData[size_t(index)];
}

void Dialog::InsertTab(int id, int position, std::string_view label) {
  Control* control = Find(id);
  if (!control) return;
  // With two tabs, position 9 becomes 2 and appends.
  position = std::clamp(position, 0, int(control->tabs.size()));
  control->tabs.insert(control->tabs.begin() + position, std::string(label));
}

int Dialog::SelectedTab(int id) const {
  const Control* control = Find(id);
  return control ? control->selectedTab : 0;
}

namespace {

bool Usable(const Control* control) { return control && control->enabled && control->visible; }

}  // namespace

void UserClick(Dialog& dialog, DialogProcedure& procedure, int id) {
  Control* control = dialog.Find(id);
  if (!Usable(control)) return;
  switch (control->kind) {
    case ControlKind::CheckBox:
      control->checked = !control->checked;
      break;
    case ControlKind::RadioButton:
      dialog.CheckRadio(id);
      break;
    case ControlKind::DefaultPushButton:
    case ControlKind::PushButton:
      break;
    default:
      return;  // only buttons send commands
  }
  procedure.OnCommand(dialog, id, BN_CLICKED);
}

void UserSelectListEntry(Dialog& dialog, DialogProcedure& procedure, int id, int index) {
  Control* control = dialog.Find(id);
  // An index out of range leaves the selection alone here, whereas SelectListEntry would clear it.
  if (!Usable(control) || index < 0 || index >= int(control->entries.size())) return;
  control->selection = index;
  procedure.OnCommand(dialog, id, CBN_SELCHANGE);
}

void UserSelectTab(Dialog& dialog, DialogProcedure& procedure, int id, int index) {
  Control* control = dialog.Find(id);
  if (!Usable(control) || index < 0 || index >= int(control->tabs.size())) return;
  control->selectedTab = index;
  procedure.OnNotify(dialog, id, TCN_SELCHANGE);
}

void UserMoveTrackbar(Dialog& dialog, int id, int position) {
  Control* control = dialog.Find(id);
  if (!Usable(control)) return;
  // No message follows; the procedure sees the new value when it next asks for TrackbarPosition.
  dialog.SetTrackbarPosition(id, position);
}
