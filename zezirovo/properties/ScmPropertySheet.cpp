/*
 * Keeps its own list of pages beside the base sheet's, so that loading and storing can run over
 * them in the order they were added. The list holds plain pointers and nothing here deletes a
 * page, so a page must live as long as the sheet uses it.
 */
#include "properties/ScmPropertySheet.h"

#include "properties/HelpTopics.h"

ScmPropertySheet::ScmPropertySheet(UINT captionId, HWND parent, UINT selectPage)
    : fw::PropertySheet(captionId, parent, selectPage) {}

ScmPropertySheet::ScmPropertySheet(const std::string& caption, HWND parent, UINT selectPage)
    : fw::PropertySheet(caption, parent, selectPage) {}

void ScmPropertySheet::AddPage(ScmPropertyPage* page) {
  if (!page)
    return;
  fw::PropertySheet::AddPage(page);
  page->m_pSheet = this;
  m_scmPages.push_back(page);
}

void ScmPropertySheet::LoadPages() {
  for (ScmPropertyPage* page : m_scmPages)
    page->LoadPage();
}

void ScmPropertySheet::StorePages() {
  for (ScmPropertyPage* page : m_scmPages)
    page->StorePage();
}

void ScmPropertySheet::ShowHelp(DWORD context) {
  OpenHelpTopic(Handle(), context);
}

void ScmPropertySheet::OnInitDialog() {
  // Centres the sheet over the desktop window.
  fw::PropertySheet::OnInitDialog();
}
