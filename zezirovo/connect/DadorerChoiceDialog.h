// "Select a Source Code Control project": the user chooses between opening
// an existing project file (Open, 1181), creating a new project (New, 3)
// and doing nothing (Cancel, 2).
#pragma once

#include <windows.h>

#include "support/CenteredDialog.h"

class DadorerChoiceDialog : public CenteredDialog {
 public:
  DadorerChoiceDialog();

  // Runs modally over `owner` (none: the framework's default owner, the
  // active window when there is one). Returns 1181, 3 or 2.
  INT_PTR Run(HWND owner);

 protected:
  bool OnCommand(int id, int code, HWND control) override;
};
