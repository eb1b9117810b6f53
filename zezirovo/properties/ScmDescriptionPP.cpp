/*
 * Moves one description between its edit and m_strDescription, and marks the page modified when
 * the text changes.
 */
#include "properties/ScmDescriptionPP.h"

#include "framework/DataExchange.h"
#include "res/properties_res.h"

ScmDescriptionPP::ScmDescriptionPP(UINT templateId) : ScmPropertyPage(templateId) {}

bool ScmDescriptionPP::OnInitDialog() {
  // This limits what the user types, not text set by code; the exchange therefore applies the same
  // maximum.
  SendItemMessage(IDC_DESCRIPTION_TEXT, EM_LIMITTEXT, kMaxDescription);
  UpdateData(false);
  return true;
}

void ScmDescriptionPP::DoDataExchange(fw::DataExchange& dx) {
  dx.Text(IDC_DESCRIPTION_TEXT, m_strDescription);
  dx.MaxChars(IDC_DESCRIPTION_TEXT, m_strDescription, kMaxDescription);
}

bool ScmDescriptionPP::OnCommand(int id, int code, HWND control) {
  if (id == IDC_DESCRIPTION_TEXT && code == EN_CHANGE) {
    MarkModified();
    return true;
  }
  return ScmPropertyPage::OnCommand(id, code, control);
}
