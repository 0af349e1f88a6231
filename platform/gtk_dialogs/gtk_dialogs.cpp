/*
 * Shows a Dialog as a GTK window and runs it modally. RunModal makes a Session on its stack, which
 * builds one widget per control, lets the procedure initialise the model, copies the model into
 * the widgets and then pumps GTK events until the dialog has ended. Signal handlers carry changes
 * the other way: they record the user's action in the model and, except for the trackbar, call the
 * procedure and refresh the widgets through Session::Sync. Since Sync's own changes also emit
 * signals, the syncing flag keeps the handlers quiet meanwhile. The stack of open windows gives
 * nested dialogs and message boxes their parent.
 */
#include "platform/gtk_dialogs/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk_dialogs/browser.h"

namespace vellumine::gtk_dialogs {

namespace {

// Pixels per dialog unit. GTK's widgets need more room than the templates' 8-point font
// gave, so the scale is a little above the classic 1.5 by 1.625.
constexpr double kPixelsPerUnitX = 2.0;
constexpr double kPixelsPerUnitY = 2.3;

// Adding 0.5 before the cut to int rounds to the nearest pixel for sizes of zero or more: 9 units
// down are 20.7, so 21.
int ScaleX(int units) { return int(units * kPixelsPerUnitX + 0.5); }
int ScaleY(int units) { return int(units * kPixelsPerUnitY + 0.5); }

// "&Help" -> "_Help": the templates mark access keys with '&', GTK with '_'.
std::string Mnemonic(const std::string& text) {
  std::string converted;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '&') {
      // A doubled '&' is a literal one, and a plain '_' is doubled for GTK, which would otherwise
      // take it as a mark: "R&&D _E&xit" becomes "R&D __E_xit".
      if (i + 1 < text.size() && text[i + 1] == '&') {
        converted += '&';
        ++i;
      } else {
        converted += '_';
      }
    } else if (c == '_') {
      converted += "__";
    } else {
      converted += c;
    }
  }
  return converted;
}

std::vector<GtkWidget*> windowStack;  // open dialogs, innermost last

struct Session;

struct Binding {
  Session* session;
  size_t index;  // into dialog.controls
};

struct Session {
  Dialog& dialog;
  DialogProcedure& procedure;
  GtkWidget* window = nullptr;
  std::vector<GtkWidget*> widgets;  // per control, null for none
  // The strings last put into each combo box, and below into each notebook, so Sync refills them
  // only when the model's list differs.
  std::vector<std::vector<std::string>> shownEntries;
  std::vector<std::vector<std::string>> shownTabs;
  // Held by pointer because GTK keeps the raw address of each binding, which must stay put while
  // the vector grows.
  std::vector<std::unique_ptr<Binding>> bindings;
  bool syncing = false;
  guint pendingSync = 0;

  Session(Dialog& d, DialogProcedure& p) : dialog(d), procedure(p) {}
  ~Session() {
    // The idle callback holds the session's address, so one still queued must go before the
    // session does.
    if (pendingSync) g_source_remove(pendingSync);
  }

  void Sync();
  void Build();
};

void SetButtonText(GtkWidget* button, const std::string& text) {
  std::string converted = Mnemonic(text);
  if (std::string(gtk_button_get_label(GTK_BUTTON(button)) ?: "") != converted)
    gtk_button_set_label(GTK_BUTTON(button), converted.c_str());
}

void Session::Sync() {
  // Setting a toggle, combo box, scale or page can emit the same signal as a user's action;
  // without the flag a half-finished refresh would write back into the model and call the
  // procedure.
  syncing = true;
  gtk_window_set_title(GTK_WINDOW(window), dialog.caption.c_str());
  for (size_t i = 0; i < dialog.controls.size(); ++i) {
    const Control& control = dialog.controls[i];
    GtkWidget* widget = widgets[i];
    if (!widget) continue;
    gtk_widget_set_sensitive(widget, control.enabled);
    gtk_widget_set_visible(widget, control.visible);
    switch (control.kind) {
      case ControlKind::DefaultPushButton:
      case ControlKind::PushButton:
        SetButtonText(widget, control.text);
        break;
      case ControlKind::CheckBox:
      case ControlKind::RadioButton:
        SetButtonText(widget, control.text);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), control.checked);
        break;
      case ControlKind::GroupBox:
        gtk_frame_set_label(GTK_FRAME(widget), control.text.c_str());
        break;
      case ControlKind::Static:
      case ControlKind::CentredStatic: {
        std::string converted = Mnemonic(control.text);
        if (converted != gtk_label_get_label(GTK_LABEL(widget)))
          gtk_label_set_text_with_mnemonic(GTK_LABEL(widget), converted.c_str());
        break;
      }
      case ControlKind::Trackbar: {
        GtkRange* range = GTK_RANGE(widget);
        // The scale's upper end stays at least one above its lower: a model range of 5 to 5 is
        // shown as 5 to 6, and SetTrackbarPosition still holds the stored position at 5.
        gtk_range_set_range(range, control.rangeMin,
                            std::max(control.rangeMin + 1, control.rangeMax));
        // Marks accumulate, so the old ones go before each refresh adds its own.
        gtk_scale_clear_marks(GTK_SCALE(widget));
        // A frequency of zero or less would never reach the end of the range, so it draws no
        // ticks. A range of 0 to 100 with frequency 25 gets marks at 0, 25, 50, 75 and 100, on
        // both sides.
        if (control.tickFrequency > 0)
          for (int tick = control.rangeMin; tick <= control.rangeMax; tick += control.tickFrequency) {
            gtk_scale_add_mark(GTK_SCALE(widget), tick, GTK_POS_LEFT, nullptr);
            gtk_scale_add_mark(GTK_SCALE(widget), tick, GTK_POS_RIGHT, nullptr);
          }
        gtk_range_set_value(range, control.position);
        break;
      }
      case ControlKind::DropDownList: {
        GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(widget);
        if (shownEntries[i] != control.entries) {
          gtk_combo_box_text_remove_all(combo);
          for (const std::string& entry : control.entries)
            gtk_combo_box_text_append_text(combo, entry.c_str());
          shownEntries[i] = control.entries;
        }
        gtk_combo_box_set_active(GTK_COMBO_BOX(widget), control.selection);
        break;
      }
      case ControlKind::TabControl: {
        GtkNotebook* notebook = GTK_NOTEBOOK(widget);
        if (shownTabs[i] != control.tabs) {
          while (gtk_notebook_get_n_pages(notebook) > 0) gtk_notebook_remove_page(notebook, -1);
          for (const std::string& tab : control.tabs) {
            // The pages stay empty, as the controls sit in the window's GtkFixed; they are shown
            // because GtkNotebook will not switch to a hidden page.
            GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            gtk_widget_show(page);
            gtk_notebook_append_page(notebook, page, gtk_label_new(tab.c_str()));
          }
          shownTabs[i] = control.tabs;
        }
        if (!control.tabs.empty()) gtk_notebook_set_current_page(notebook, control.selectedTab);
        break;
      }
    }
  }
  syncing = false;
}

void AfterAction(Session& session) { session.Sync(); }

void OnButtonClicked(GtkWidget*, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  Session& session = *binding->session;
  if (session.syncing || session.dialog.ended) return;
  session.procedure.OnCommand(session.dialog, session.dialog.controls[binding->index].id, BN_CLICKED);
  AfterAction(session);
}

void OnToggled(GtkToggleButton* button, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  Session& session = *binding->session;
  if (session.syncing || session.dialog.ended) return;
  Control& control = session.dialog.controls[binding->index];
  // GTK has already flipped the button, so the model copies its state rather than toggling as
  // UserClick does.
  bool active = gtk_toggle_button_get_active(button);
  if (control.kind == ControlKind::RadioButton) {
    if (!active) return;  // the newly selected button of the group reports
    session.dialog.CheckRadio(control.id);
  } else {
    control.checked = active;
  }
  session.procedure.OnCommand(session.dialog, control.id, BN_CLICKED);
  AfterAction(session);
}

void OnComboChanged(GtkComboBox* combo, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  Session& session = *binding->session;
  if (session.syncing || session.dialog.ended) return;
  Control& control = session.dialog.controls[binding->index];
  control.selection = gtk_combo_box_get_active(combo);
  session.procedure.OnCommand(session.dialog, control.id, CBN_SELCHANGE);
  AfterAction(session);
}

void OnSwitchPage(GtkNotebook*, GtkWidget*, guint page, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  Session& session = *binding->session;
  if (session.syncing || session.dialog.ended) return;
  Control& control = session.dialog.controls[binding->index];
  control.selectedTab = int(page);
  session.procedure.OnNotify(session.dialog, control.id, TCN_SELCHANGE);
  // The notebook changes its page after this signal; show the model afterwards.
  if (!session.pendingSync)
    session.pendingSync = g_idle_add(
        [](gpointer s) -> gboolean {
          auto* pending = static_cast<Session*>(s);
          // Cleared first because returning G_SOURCE_REMOVE drops the source; a stale id would
          // stop later refreshes from being queued and make the destructor remove a source that is
          // gone.
          pending->pendingSync = 0;
          pending->Sync();
          return G_SOURCE_REMOVE;
        },
        &session);
}

// Only stores the position, rounded to the nearest whole number (41.6 gives 42); the procedure is
// not told and no refresh follows.
void OnScaleChanged(GtkRange* range, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  Session& session = *binding->session;
  if (session.syncing) return;
  session.dialog.SetTrackbarPosition(session.dialog.controls[binding->index].id,
                                     int(gtk_range_get_value(range) + 0.5));
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* session = static_cast<Session*>(data);
  // Closing the window is Cancel, as with the system menu's Close.
  if (!session->dialog.ended) {
    session->procedure.OnCommand(session->dialog, IDCANCEL, BN_CLICKED);
    AfterAction(*session);
  }
  // TRUE keeps GTK from destroying the window. RunModal does that once the procedure has ended the
  // dialog; if the procedure does not end it on IDCANCEL, it stays open.
  return TRUE;
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* session = static_cast<Session*>(data);
  if (event->keyval != GDK_KEY_Escape || session->dialog.ended) return FALSE;
  session->procedure.OnCommand(session->dialog, IDCANCEL, BN_CLICKED);
  AfterAction(*session);
  return TRUE;
}

// Creates the window and one widget per control from the template, before OnInitDialog runs. State
// such as checks, ranges, entries and tabs is left to the first Sync.
void Session::Build() {
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  // The innermost open dialog becomes the parent, so a nested one stays above it and is centred on
  // it.
  if (!windowStack.empty()) {
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(windowStack.back()));
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  }
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, ScaleX(dialog.width), ScaleY(dialog.height));
  gtk_container_add(GTK_CONTAINER(window), fixed);

  widgets.assign(dialog.controls.size(), nullptr);
  shownEntries.assign(dialog.controls.size(), {});
  shownTabs.assign(dialog.controls.size(), {});
  GtkWidget* previousRadio = nullptr;
  for (size_t i = 0; i < dialog.controls.size(); ++i) {
    const Control& control = dialog.controls[i];
    bindings.push_back(std::make_unique<Binding>(Binding{this, i}));
    Binding* binding = bindings.back().get();
    GtkWidget* widget = nullptr;
    std::string text = Mnemonic(control.text);
    switch (control.kind) {
      case ControlKind::DefaultPushButton:
      case ControlKind::PushButton:
        widget = gtk_button_new_with_mnemonic(text.c_str());
        g_signal_connect(widget, "clicked", G_CALLBACK(OnButtonClicked), binding);
        if (control.kind == ControlKind::DefaultPushButton) {
          gtk_widget_set_can_default(widget, TRUE);
          gtk_style_context_add_class(gtk_widget_get_style_context(widget), "suggested-action");
        }
        break;
      case ControlKind::CheckBox:
        widget = gtk_check_button_new_with_mnemonic(text.c_str());
        g_signal_connect(widget, "toggled", G_CALLBACK(OnToggled), binding);
        break;
      case ControlKind::RadioButton:
        widget = previousRadio
                     ? gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(previousRadio),
                                                                      text.c_str())
                     : gtk_radio_button_new_with_mnemonic(nullptr, text.c_str());
        g_signal_connect(widget, "toggled", G_CALLBACK(OnToggled), binding);
        break;
      case ControlKind::GroupBox:
        widget = gtk_frame_new(control.text.c_str());
        break;
      case ControlKind::Static:
      case ControlKind::CentredStatic:
        widget = gtk_label_new_with_mnemonic(text.c_str());
        gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
        // A dialog unit is a quarter of the average character width.
        gtk_label_set_max_width_chars(GTK_LABEL(widget), std::max(1, control.width / 4));
        if (control.kind == ControlKind::CentredStatic) {
          gtk_label_set_justify(GTK_LABEL(widget), GTK_JUSTIFY_CENTER);
        } else {
          gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
          gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
        }
        break;
      case ControlKind::Trackbar:
        widget = gtk_scale_new_with_range(GTK_ORIENTATION_VERTICAL, 0, 100, 1);
        gtk_scale_set_draw_value(GTK_SCALE(widget), FALSE);
        gtk_scale_set_has_origin(GTK_SCALE(widget), FALSE);  // the top is full volume, not empty
        g_signal_connect(widget, "value-changed", G_CALLBACK(OnScaleChanged), binding);
        break;
      case ControlKind::DropDownList:
        widget = gtk_combo_box_text_new();
        g_signal_connect(widget, "changed", G_CALLBACK(OnComboChanged), binding);
        break;
      case ControlKind::TabControl:
        widget = gtk_notebook_new();
        g_signal_connect(widget, "switch-page", G_CALLBACK(OnSwitchPage), binding);
        break;
    }
    // Any other kind breaks the chain, so GTK's groups match the runs CheckRadio finds: Radio,
    // Radio, Static, Radio makes a group of two and a group of one.
    previousRadio = control.kind == ControlKind::RadioButton ? widget : nullptr;
    // A drop-down list's height in a template includes its open list.
    int height = control.kind == ControlKind::DropDownList ? 14 : control.height;
    gtk_widget_set_size_request(widget, ScaleX(control.width), ScaleY(height));
    gtk_fixed_put(GTK_FIXED(fixed), widget, ScaleX(control.x), ScaleY(control.y));
    // Keeps gtk_widget_show_all in RunModal from revealing a control that the template hides.
    gtk_widget_set_no_show_all(widget, !control.visible);
    widgets[i] = widget;
  }
  // Labels with an access key move the focus to the control after them.
  for (size_t i = 0; i + 1 < dialog.controls.size(); ++i)
    if (dialog.controls[i].kind == ControlKind::Static && widgets[i + 1])
      gtk_label_set_mnemonic_widget(GTK_LABEL(widgets[i]), widgets[i + 1]);

  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), this);
}

}  // namespace

bool GtkDialogRunner::Available() {
  // gtk_init_check reports a missing display instead of ending the process, and the static keeps
  // the first answer for the whole run.
  static const bool available = gtk_init_check(nullptr, nullptr);
  return available;
}

// Drains the queue without blocking, three times over, to catch events that arrive just after it
// first runs empty.
void ProcessPendingEvents() {
  for (int round = 0; round < 3; ++round)
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Returns -1 without touching the dialog when there is no display. The procedure may end the
// dialog as early as OnInitDialog; the event loop is then skipped.
int GtkDialogRunner::RunModal(Dialog& dialog, DialogProcedure& procedure) {
  if (!Available()) return -1;
  dialog.ended = false;
  Session session(dialog, procedure);
  session.Build();
  // Runs before Sync, so the lists, ranges and texts it sets reach the widgets in one pass.
  procedure.OnInitDialog(dialog);
  session.Sync();
  for (size_t i = 0; i < dialog.controls.size(); ++i)
    if (dialog.controls[i].kind == ControlKind::DefaultPushButton && session.widgets[i])
      gtk_window_set_default(GTK_WINDOW(session.window), session.widgets[i]);
  windowStack.push_back(session.window);
  gtk_widget_show_all(session.window);
  if (onShown && !dialog.ended) {
    ProcessPendingEvents();
    onShown(dialog, session.window);
    session.Sync();
  }
  while (!dialog.ended) gtk_main_iteration();
  // Popped before the window is destroyed, so nothing takes a dead window as its parent.
  windowStack.pop_back();
  gtk_widget_destroy(session.window);
  ProcessPendingEvents();
  return dialog.result;
}

void GtkDialogRunner::ShowMessage(std::string_view text, std::string_view caption,
                                  MessageIcon icon) {
  if (!Available()) return;
  // The text goes in as an argument of "%s" so a percent sign in it is printed as it stands; the
  // std::string copy supplies the terminating zero a string_view need not have.
  GtkWidget* box = gtk_message_dialog_new(
      windowStack.empty() ? nullptr : GTK_WINDOW(windowStack.back()), GTK_DIALOG_MODAL,
      icon == MessageIcon::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
      std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(box), std::string(caption).c_str());
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  ProcessPendingEvents();
}

bool GtkDialogRunner::OpenWebAddress(std::string_view address) { return StartBrowser(address); }

}  // namespace vellumine::gtk_dialogs
