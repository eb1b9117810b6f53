/*
 * Connects a page to the sheet that holds it: an edit enables the sheet's OK button, and the mode
 * and help come from the sheet. m_pSheet stays null until ScmPropertySheet::AddPage sets it, so
 * the code here tests it before each use.
 */
#include "properties/ScmPropertyPage.h"

#include "properties/HelpTopics.h"
#include "properties/ScmPropertySheet.h"

ScmPropertyPage::ScmPropertyPage(UINT templateId)
    : fw::PropertyPage(templateId), m_nTemplateId(templateId) {}

void ScmPropertyPage::MarkModified() {
  m_bModified = true;
  if (m_pSheet && m_pSheet->Handle())
    if (HWND ok = GetDlgItem(m_pSheet->Handle(), IDOK))
      EnableWindow(ok, TRUE);
}

int ScmPropertyPage::GetMode() const {
  return m_pSheet ? m_pSheet->m_nMode : 1;
}

bool ScmPropertyPage::OnSetActive() {
  m_bActive = true;
  return fw::PropertyPage::OnSetActive();
}

bool ScmPropertyPage::OnKillActive() {
  m_bActive = false;
  return fw::PropertyPage::OnKillActive();
}

void ScmPropertyPage::OnHelp() {
  if (m_pSheet)
    m_pSheet->ShowHelp(TemplateHelpContext(m_nTemplateId));
  else
    OpenHelpTopic(Handle(), TemplateHelpContext(m_nTemplateId));
}
