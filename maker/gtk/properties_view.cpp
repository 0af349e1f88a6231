/*
 * Shows the fields of the selected slide, and of its picture layer or one of its objects, as rows
 * of GTK widgets and writes edits back to the model. Show throws the old grid away and builds a
 * new one; AddSection makes a heading and calls AddField for the class's fields, and AddField
 * picks the widget by the field's kind. A Binding tells the signal handlers of a row which field
 * of which target they edit. Set raises the window's fromProperties flag so that the rows are not
 * rebuilt under the user's hands, while OnReset leaves it down so that they are.
 */
#include <cmath>

#include "document/ds_types.h"
#include "maker/gtk/maker_window.h"
#include "maker/presets.h"
#include "maker/properties.h"

namespace fs = std::filesystem;

namespace vellumine::maker {

namespace {

// "showTime" reads "Show time".
std::string Label(const std::string& key) {
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    // A capital after another capital gets no space and stays as it is: "aBC" reads "A bC".
    const char c = key[i];
    if (i == 0) out += char(std::toupper(static_cast<unsigned char>(c)));
    else if (std::isupper(static_cast<unsigned char>(c)) && !std::isupper(static_cast<unsigned char>(key[i - 1]))) {
      out += ' ';
      out += char(std::tolower(static_cast<unsigned char>(c)));
    } else out += c;
  }
  return out;
}

// What the handlers need to know of their row; it is freed with the row's value widget. The target
// names its item by index, so the rows have to be rebuilt when slides or objects move. random and
// spin stay null for the kinds that have none.
struct Binding {
  MakerWindow* window;
  Target target;
  FieldInfo field;
  GtkWidget* reset = nullptr;
  GtkWidget* random = nullptr;
  GtkWidget* spin = nullptr;
};

const json::Value* Current(Binding* b) { return b->window->model.Field(b->target, b->field.key); }

void UpdateReset(Binding* b) {
  // Called after each edit, as the row stays and its button must follow the value. A field that
  // the model does not hold has nothing to reset.
  const bool atDefault = IsDefault(b->field, Current(b));
  gtk_widget_set_sensitive(b->reset, !atDefault && Current(b) != nullptr);
  gtk_button_set_label(GTK_BUTTON(b->reset), atDefault ? "default" : "Reset");
}

// An edit made here leaves the editor as it stands (its widget has the value already).
void Set(Binding* b, json::Value value, bool merge) {
  // A change reported while this is up does not make OnChanged rebuild the rows. The catch below
  // lets the flag come down after a refused value too, and the user reads the reason in the status
  // line.
  b->window->fromProperties = true;
  try {
    b->window->model.SetField(b->target, b->field.key, std::move(value), merge);
  } catch (const std::exception& e) {
    b->window->Say(e.what());
  }
  b->window->fromProperties = false;
  UpdateReset(b);
}

void OnSpin(GtkSpinButton* spin, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  // merge is true here and for text, where one edit can send many signals; the other kinds pass
  // false.
  Set(b, NumberValue(gtk_spin_button_get_value(spin), b->field.kind == FieldKind::Integer), true);
}

void OnRandom(GtkToggleButton* toggle, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  const bool random = gtk_toggle_button_get_active(toggle);
  gtk_widget_set_sensitive(b->spin, !random);
  // The default of such a field is the random choice, so ticking the box resets the field.
  // Unticking writes the number that the spin button has kept.
  if (random) {
    b->window->fromProperties = true;
    b->window->model.ResetField(b->target, b->field.key);
    b->window->fromProperties = false;
    UpdateReset(b);
  } else Set(b, NumberValue(gtk_spin_button_get_value(GTK_SPIN_BUTTON(b->spin)), false), false);
}

void OnSwitch(GObject* widget, GParamSpec*, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  Set(b, json::Value::MakeBool(gtk_switch_get_active(GTK_SWITCH(widget))), false);
}

void OnEntry(GtkEditable* entry, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  Set(b, json::Value::MakeString(FromUtf8(gtk_entry_get_text(GTK_ENTRY(entry)))), true);
}

void OnCombo(GtkComboBox* combo, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  const int active = gtk_combo_box_get_active(combo);
  // -1 means that no entry is chosen, and then nothing is written.
  if (active < 0 || size_t(active) >= b->field.choices.size()) return;
  Set(b, json::Value::MakeString(FromUtf8(b->field.choices[size_t(active)])), false);
}

void OnColour(GtkColorButton* button, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  GdkRGBA rgba;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &rgba);
  // Room for "#", six digits and the end. Channels run from 0 to 1: red 1, green 0.5 and blue 0
  // become 255, 128 and 0, so "#FF8000". Alpha is not kept.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", int(std::lround(rgba.red * 255)), int(std::lround(rgba.green * 255)),
                int(std::lround(rgba.blue * 255)));
  Set(b, json::Value::MakeString(FromUtf8(text)), false);
}

void OnFile(GtkFileChooserButton* button, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(button));
  if (!name) return;
  // Written turns the chosen path into the text put in the scene; AddField goes the other way with
  // Resolve.
  Set(b, json::Value::MakeString(FromUtf8(b->window->model.Written(name))), false);
  g_free(name);
}

void OnReset(GtkButton*, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  // fromProperties stays down, so the rows are built anew and show the default. That waits until
  // the main loop is idle, after this handler has returned, since it destroys this very button.
  b->window->model.ResetField(b->target, b->field.key);
}

}  // namespace

PropertiesView::PropertiesView(MakerWindow& window) : window_(window) {
  scroll_ = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_size_request(scroll_, 460, -1);
  viewport_ = gtk_viewport_new(nullptr, nullptr);
  gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport_), GTK_SHADOW_NONE);
  gtk_container_add(GTK_CONTAINER(scroll_), viewport_);
}

void PropertiesView::Show() {
  // Destroying the grid takes its widgets along, and with them their bindings; scroll_ and
  // viewport_ stay.
  if (grid_) gtk_widget_destroy(grid_);
  grid_ = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid_), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid_), 6);
  gtk_widget_set_margin_start(grid_, 8);
  gtk_widget_set_margin_end(grid_, 8);
  gtk_widget_set_margin_top(grid_, 6);
  rows_ = 0;
  SceneModel& model = window_.model;
  if (window_.slide < model.SlideCount()) {
    const size_t s = window_.slide;
    // A slide offers the photo slide's fields (how it comes in, how it fits) whatever its class.
    AddSection("Slide: " + model.SlideName(s), {Target::Part::Slide, s, 0}, "VL_Slide");
    const std::optional<size_t> row = window_.objectRow;
    // Row 0, or no row, stands for the picture layer; row n is object n - 1, so row 2 shows object
    // 1. A row past the last object adds no second section.
    if (!row || *row == 0) {
      const std::string layer = model.ClassOf({Target::Part::Layer, s, 0});
      std::string friendly = "Picture";
      for (const Preset& preset : Presets())
        if (preset.layer && preset.className == layer) friendly = preset.name;
      AddSection("Picture layer: " + friendly, {Target::Part::Layer, s, 0}, layer);
    } else if (*row - 1 < model.ObjectCount(s)) {
      const Target target{Target::Part::Object, s, *row - 1};
      AddSection(model.ObjectName(s, *row - 1), target, model.ClassOf(target));
    }
  }
  gtk_container_add(GTK_CONTAINER(viewport_), grid_);
  // New GTK widgets start hidden.
  gtk_widget_show_all(grid_);
}

void PropertiesView::AddSection(const std::string& heading, const Target& target, const std::string& className) {
  GtkWidget* title = gtk_label_new(nullptr);
  // Escapes the heading, so a name like "Cats & dogs" does not break the markup.
  gchar* markup = g_markup_printf_escaped("<b>%s</b>", heading.c_str());
  gtk_label_set_markup(GTK_LABEL(title), markup);
  g_free(markup);
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  gtk_widget_set_margin_top(title, rows_ ? 12 : 0);
  gtk_grid_attach(GTK_GRID(grid_), title, 0, rows_++, 4, 1);
  const ClassInfo* info = PropertyModel::Scene().Find(className);
  // A class that the property model does not know gets a heading and no rows.
  if (!info) return;
  if (!info->description.empty()) gtk_widget_set_tooltip_text(title, info->description.c_str());
  for (const FieldInfo& field : info->fields) {
    if (field.advanced || field.kind == FieldKind::Other) continue;
    if (target.part == Target::Part::Slide && field.key == "picture") continue;  // shown with the layer
    AddField(target, field, rows_++);
  }
}

// Builds one row: label, value widget, unit with any extra widget, Reset button. The value widget
// gets its value before its signal is connected, so filling the row writes nothing to the scene.
void PropertiesView::AddField(const Target& target, const FieldInfo& field, int row) {
  auto* b = new Binding{&window_, target, field};
  const json::Value* value = window_.model.Field(target, field.key);
  const json::Value& shown = value ? *value : field.defaultValue;
  GtkWidget* label = gtk_label_new(Label(field.key).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 1);
  std::string tip = field.description;
  // Marks the field that the player's last build error named, with the error put before the
  // description in the tip.
  if (window_.errorField_ && *window_.errorField_ == field.key && window_.errorTarget_ &&
      *window_.errorTarget_ == target) {
    gchar* markup = g_markup_printf_escaped("<span foreground='#c01c28'><b>\u26a0 %s</b></span>", Label(field.key).c_str());
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    tip = window_.errorText_ + "\n\n" + tip;
  }
  GtkWidget* widget = nullptr;
  GtkWidget* extra = nullptr;
  switch (field.kind) {
    case FieldKind::Integer:
    case FieldKind::Number: {
      // A field without limits gets 10 million either way, as a spin button needs a range.
      const double lo = field.minimum.value_or(-1e7), hi = field.maximum.value_or(1e7);
      const bool integer = field.kind == FieldKind::Integer;
      widget = gtk_spin_button_new_with_range(lo, hi, integer ? 1 : 0.01);
      gtk_spin_button_set_digits(GTK_SPIN_BUTTON(widget), integer ? 0 : 2);
      gtk_entry_set_width_chars(GTK_ENTRY(widget), 7);
      const std::optional<double> number = NumberOf(shown);
      const bool isNan = number && std::isnan(*number);
      // NaN and values that are not numbers show as 0 here; for a field with a random default the
      // box below is ticked as well.
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), number && !isNan ? *number : 0);
      b->spin = widget;
      g_signal_connect(widget, "value-changed", G_CALLBACK(OnSpin), b);
      if (field.defaultValue.kind == json::Value::Kind::String) {
        // A field whose default is "NaN" picks its value at random each showing.
        extra = gtk_check_button_new_with_label("at random");
        b->random = extra;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(extra), isNan || !number);
        gtk_widget_set_sensitive(widget, !(isNan || !number));
        g_signal_connect(extra, "toggled", G_CALLBACK(OnRandom), b);
      }
      break;
    }
    case FieldKind::Bool:
      widget = gtk_switch_new();
      gtk_switch_set_active(GTK_SWITCH(widget), NumberOf(shown).value_or(0) != 0);
      gtk_widget_set_halign(widget, GTK_ALIGN_START);
      g_signal_connect(widget, "notify::active", G_CALLBACK(OnSwitch), b);
      break;
    case FieldKind::Text:
      widget = gtk_entry_new();
      gtk_entry_set_width_chars(GTK_ENTRY(widget), 12);
      gtk_entry_set_text(GTK_ENTRY(widget), shown.kind == json::Value::Kind::String ? ToUtf8(shown.text).c_str() : "");
      g_signal_connect(widget, "changed", G_CALLBACK(OnEntry), b);
      break;
    case FieldKind::Choice: {
      widget = gtk_combo_box_text_new();
      int active = -1;
      for (size_t i = 0; i < field.choices.size(); ++i) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(widget), field.choices[i].c_str());
        if (shown.kind == json::Value::Kind::String && ToUtf8(shown.text) == field.choices[i]) active = int(i);
      }
      // A number in the scene is an index into the choices: 2 selects the third. Once the user
      // chooses, OnCombo writes the name instead.
      if (shown.kind == json::Value::Kind::Number) active = int(NumberOf(shown).value_or(-1));
      gtk_combo_box_set_active(GTK_COMBO_BOX(widget), active);
      g_signal_connect(widget, "changed", G_CALLBACK(OnCombo), b);
      break;
    }
    case FieldKind::Colour: {
      GdkRGBA rgba{1, 1, 1, 1};
      if (shown.kind == json::Value::Kind::String) gdk_rgba_parse(&rgba, ToUtf8(shown.text).c_str());
      widget = gtk_color_button_new_with_rgba(&rgba);
      gtk_widget_set_halign(widget, GTK_ALIGN_START);
      g_signal_connect(widget, "color-set", G_CALLBACK(OnColour), b);
      break;
    }
    case FieldKind::Picture:
    case FieldKind::File: {
      const bool picture = field.kind == FieldKind::Picture;
      widget = gtk_file_chooser_button_new(picture ? "Choose a picture" : "Choose a file", GTK_FILE_CHOOSER_ACTION_OPEN);
      if (picture) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, "Pictures");
        gtk_file_filter_add_pixbuf_formats(filter);
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(widget), filter);
      }
      if (shown.kind == json::Value::Kind::String) {
        const fs::path file = window_.model.Resolve(ToUtf8(shown.text));
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(widget), file.c_str());
      } else if (shown.kind == json::Value::Kind::Object) {
        // A value stored as an object has no file name to show, so a word takes its place.
        extra = gtk_label_new(shown.Find("frames") || shown.Find("folder") ? "frames" : "stored");
      }
      g_signal_connect(widget, "file-set", G_CALLBACK(OnFile), b);
      break;
    }
    case FieldKind::Other: break;
  }
  if (!widget) {
    // Without a widget the binding has no owner to free it later.
    delete b;
    return;
  }
  gtk_widget_set_hexpand(widget, TRUE);
  gtk_widget_set_tooltip_text(label, tip.c_str());
  gtk_widget_set_tooltip_text(widget, tip.c_str());
  gtk_grid_attach(GTK_GRID(grid_), label, 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid_), widget, 1, row, 1, 1);
  std::string unit = field.unit;
  GtkWidget* unitLabel = gtk_label_new(unit.c_str());
  gtk_label_set_xalign(GTK_LABEL(unitLabel), 0);
  gtk_widget_set_tooltip_text(unitLabel, tip.c_str());
  if (extra) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_pack_start(GTK_BOX(box), extra, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), unitLabel, FALSE, FALSE, 0);
    gtk_grid_attach(GTK_GRID(grid_), box, 2, row, 1, 1);
  } else {
    gtk_grid_attach(GTK_GRID(grid_), unitLabel, 2, row, 1, 1);
  }
  b->reset = gtk_button_new_with_label("Reset");
  gtk_widget_set_tooltip_text(b->reset, "Give the field its default again");
  g_signal_connect(b->reset, "clicked", G_CALLBACK(OnReset), b);
  gtk_grid_attach(GTK_GRID(grid_), b->reset, 3, row, 1, 1);
  // Needs b->reset, so it comes after the button is made.
  UpdateReset(b);
  // The binding lives as long as its row.
  g_object_set_data_full(G_OBJECT(widget), "binding", b, [](gpointer p) { delete static_cast<Binding*>(p); });
}

}  // namespace vellumine::maker
