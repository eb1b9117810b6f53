// The base of the library's own modal dialogs (New Dadorer, the project
// choice, Log On): a dialog that centres itself over the desktop when it
// starts.
#pragma once

#include "framework/Dialog.h"

class CenteredDialog : public fw::Dialog {
 public:
  explicit CenteredDialog(UINT templateId) : fw::Dialog(templateId) {}

 protected:
  // Fills the controls and centres the dialog; a derived dialog calls it
  // first from its own OnInitDialog.
  bool OnInitDialog() override {
    bool result = fw::Dialog::OnInitDialog();
    CenterWindow(GetDesktopWindow());
    return result;
  }
};
