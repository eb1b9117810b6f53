/*
 * Joins the four pages into one sheet and runs them over a settings record that the caller owns.
 */
#include "properties/ScmDadorerPS.h"

ScmDadorerPS::ScmDadorerPS(UINT captionId, HWND parent, UINT selectPage)
    : ScmPrjSubprjPS(captionId, parent, selectPage) {
  AddPage(&m_defaultsPage);
  AddPage(&m_commandPage);
  AddPage(&m_excludePage);
  AddPage(&m_descriptionPage);
  SetSingleRowTabs(true);
}

INT_PTR ScmDadorerPS::EditSettings(DadorerSettings* settings, bool pvcsVault) {
  if (!settings)
    return IDCANCEL;
  // Set before LoadPages, because the pages reach the record through the sheet's pointer.
  m_pSettings = settings;
  m_bPvcsVault = pvcsVault;
  m_nMode = kModeNewDadorer;
  LoadPages();
  INT_PTR result = DoModal();
  // Pages the user never opened store what they loaded.
  if (result == IDOK)
    StorePages();
  return result;
}
