/*
 * Runs the new user dialog around its single page. ShowNewUser sets the record, the flags and the
 * mode before DoModal, because the page reads them while it is initialised.
 */
#include "properties/ScmUserPS.h"

#include "framework/Resources.h"
#include "res/properties_res.h"

ScmUserPS::ScmUserPS(HWND parent, ScmDadorer* dadorer)
    : ScmPropertySheet(std::string(), parent, 0), m_pDadorer(dadorer) {
  // A starting value only: ShowNewUser replaces it with its own argument.
  m_bUseSecurity = dadorer ? dadorer->UseSecurity() : false;
  AddPage(&m_userPage);
  SetSingleRowTabs(true);
}

INT_PTR ScmUserPS::ShowNewUser(NewUserInfo* record, bool useSecurity, bool newDadorerAdmin) {
  if (!record)
    return IDCANCEL;
  m_pNewUser = record;
  m_bUseSecurity = useSecurity;
  m_bNewDadorerAdmin = newDadorerAdmin;
  m_nMode = kModeNewUser;
  INT_PTR result = DoModal();
  if (result == IDOK)
    StorePages();
  return result;
}

void ScmUserPS::OnInitDialog() {
  ScmPropertySheet::OnInitDialog();
  // The constructor passes an empty caption, so the title is set here.
  SetCaption(fw::LoadString(IDS_NEW_USER));
}
