// GTK 3 windows for the dialogs of app/dialogs.h.
//
// Each dialog becomes a window whose controls are ordinary GTK widgets placed as the
// template places them (a dialog unit scaled to pixels): frames for group boxes, a notebook
// for the tab control, a vertical scale with marks for the trackbar, check and radio
// buttons, a combo box for the drop-down list, labels and buttons. The toolkit-free
// procedure runs unchanged: a user's action updates the control model, the procedure hears
// of it, and the widgets then show the model again.
#pragma once

#include <functional>

#include "platform/dialogs/control_model.h"

typedef struct _GtkWidget GtkWidget;

namespace vellumine::gtk_dialogs {

class GtkDialogRunner : public DialogRunner {
 public:
  // Whether GTK could connect to a display (initialises GTK on the first call).
  static bool Available();

  int RunModal(Dialog& dialog, DialogProcedure& procedure) override;
  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
  bool OpenWebAddress(std::string_view address) override;

  // Called once a dialog's window is on the screen and drawn, with the GTK window; tests
  // take screenshots here and may end the dialog through the model.
  std::function<void(Dialog& dialog, GtkWidget* window)> onShown;
};

// Lets GTK handle what is pending (drawing, mapping) before returning.
void ProcessPendingEvents();

}  // namespace vellumine::gtk_dialogs
