/*
 * Edits the exclude list and the flag that says whether it is used, both held in the record that
 * the sheet's GetSettings returns. LoadPage and StorePage copy between record and members,
 * DoDataExchange between members and controls. Without a sheet or a record, neither copy to or
 * from the record takes place.
 */
#include "properties/ScmSubPrjExcludePP.h"

#include "framework/DataExchange.h"
#include "properties/DadorerSettings.h"
#include "properties/ScmPrjSubprjPS.h"
#include "res/properties_res.h"

ScmSubPrjExcludePP::ScmSubPrjExcludePP() : ScmPropertyPage(IDD_SUBPRJ_EXCLUDE_PAGE) {}

ScmPrjSubprjPS* ScmSubPrjExcludePP::SubprjSheet() const {
  // Unchecked cast: the page must sit on a ScmPrjSubprjPS or a class derived from it.
  return static_cast<ScmPrjSubprjPS*>(GetSheet());
}

void ScmSubPrjExcludePP::LoadPage() {
  ScmPrjSubprjPS* sheet = SubprjSheet();
  if (SubprojectSettings* settings = sheet ? sheet->GetSettings() : nullptr) {
    m_bUseExcludeList = settings->m_bUseExcludeList;
    m_strExcludeList = settings->m_strExcludeList;
  }
}

void ScmSubPrjExcludePP::StorePage() {
  ScmPrjSubprjPS* sheet = SubprjSheet();
  if (SubprojectSettings* settings = sheet ? sheet->GetSettings() : nullptr) {
    settings->m_bUseExcludeList = m_bUseExcludeList;
    settings->m_strExcludeList = m_strExcludeList;
  }
}

void ScmSubPrjExcludePP::EnableList(bool enable) {
  EnableItem(IDC_EXCLUDE_LABEL, enable);
  EnableItem(IDC_EXCLUDE_LIST, enable);
}

bool ScmSubPrjExcludePP::OnInitDialog() {
  SendItemMessage(IDC_EXCLUDE_LIST, EM_LIMITTEXT, kMaxExcludeList);
  EnableItem(IDC_EXCLUDE_USE, true);
  // Takes the state from the member, because the check box is not filled until UpdateData below.
  EnableList(m_bUseExcludeList != 0);
  UpdateData(false);
  return true;
}

void ScmSubPrjExcludePP::DoDataExchange(fw::DataExchange& dx) {
  dx.Check(IDC_EXCLUDE_USE, m_bUseExcludeList);
  // A cleared check box keeps the list: it is only not used.
  dx.Text(IDC_EXCLUDE_LIST, m_strExcludeList);
  dx.MaxChars(IDC_EXCLUDE_LIST, m_strExcludeList, kMaxExcludeList);
}

bool ScmSubPrjExcludePP::OnCommand(int id, int code, HWND control) {
  if (id == IDC_EXCLUDE_USE && code == BN_CLICKED) {
    // Asks the control itself: a click does not run the data exchange, so m_bUseExcludeList still
    // holds the earlier state.
    EnableList(IsItemChecked(IDC_EXCLUDE_USE));
    MarkModified();
    return true;
  }
  if (id == IDC_EXCLUDE_LIST && code == EN_CHANGE) {
    MarkModified();
    return true;
  }
  return ScmPropertyPage::OnCommand(id, code, control);
}
