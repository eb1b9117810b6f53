#include "connect/DadorerChoiceDialog.h"

#include "res/opening_res.h"

DadorerChoiceDialog::DadorerChoiceDialog() : CenteredDialog(IDD_DADORER_CHOICE) {}

INT_PTR DadorerChoiceDialog::Run(HWND owner) {
  INT_PTR result = DoModal(owner);
  // A dialog that could not be made is a choice of nothing.
  return result == IDC_CHOICE_OPEN || result == IDC_CHOICE_NEW ? result : IDCANCEL;
}

bool DadorerChoiceDialog::OnCommand(int id, int code, HWND) {
  if ((id == IDC_CHOICE_OPEN || id == IDC_CHOICE_NEW) && code == BN_CLICKED) {
    EndDialog(id);
    return true;
  }
  return false;
}
