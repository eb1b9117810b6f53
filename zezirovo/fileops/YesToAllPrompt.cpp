#include "fileops/YesToAllPrompt.h"

#include "res/fileops_res.h"
#include "session/Globals.h"

YesToAllPrompt::YesToAllPrompt(const std::string& message, HWND parent)
    : fw::Dialog(IDD_YES_TO_ALL_PROMPT), m_strMessage(message), m_hParent(parent) {}

INT_PTR YesToAllPrompt::Run() {
  m_bYes = m_bNo = m_bYesToAll = m_bCancel = false;
  INT_PTR result = DoModal(m_hParent);
  // A dialog that could not be shown answers nothing: treat it as Cancel so
  // that a batch never goes on without the user's word.
  if (!m_bYes && !m_bNo && !m_bYesToAll)
    m_bCancel = true;
  return result;
}

bool YesToAllPrompt::OnInitDialog() {
  fw::Dialog::OnInitDialog();
  SetCaption(ProductName);
  SetItemText(IDC_PROMPT_TEXT, m_strMessage);
  return true;
}

void YesToAllPrompt::Answer(bool& which, INT_PTR result) {
  m_bYes = m_bNo = m_bYesToAll = m_bCancel = false;
  which = true;
  EndDialog(result);
}

// Enter presses the default button, "&Yes".
void YesToAllPrompt::OnOK() {
  Answer(m_bYes, IDOK);
}

// Cancel, the Escape key and the close box.
void YesToAllPrompt::OnCancel() {
  Answer(m_bCancel, IDCANCEL);
}

bool YesToAllPrompt::OnCommand(int id, int code, HWND) {
  if (code != BN_CLICKED)
    return false;
  switch (id) {
    case IDYES:
      Answer(m_bYes, IDOK);
      return true;
    case IDNO:
      Answer(m_bNo, IDOK);
      return true;
    case IDC_YES_TO_ALL:
      Answer(m_bYesToAll, IDOK);
      return true;
    default:
      return false;
  }
}
