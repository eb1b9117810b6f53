// The library's property sheet: no Apply button, centred over the desktop,
// a mode for its pages, and LoadPages / StorePages over the pages in the
// order they were added.
#pragma once

#include <string>
#include <vector>

#include "framework/PropertySheet.h"
#include "properties/ScmPropertyPage.h"

class ScmPropertySheet : public fw::PropertySheet {
 public:
  // The modes in use: the pages edit the settings of a project being made,
  // or fill a new user's record.
  static constexpr int kModeNewDadorer = 0;
  static constexpr int kModeNewUser = 3;

  ScmPropertySheet(UINT captionId, HWND parent, UINT selectPage = 0);
  ScmPropertySheet(const std::string& caption, HWND parent, UINT selectPage = 0);

  // Adds the page and makes this sheet its sheet.
  void AddPage(ScmPropertyPage* page);

  virtual void LoadPages();
  virtual void StorePages();

  // Opens help at `context` (the page in front asks for its topic).
  virtual void ShowHelp(DWORD context);

  int m_nMode = 1;

 protected:
  void OnInitDialog() override;

 private:
  std::vector<ScmPropertyPage*> m_scmPages;
};
