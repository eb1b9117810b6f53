// A modal property sheet over the system's PropertySheetA, built without the
// Apply button. The pages are the caller's objects (usually members of a
// derived sheet) and outlive the sheet's window.
#pragma once

#include "framework/PropertyPage.h"

#include <string>
#include <vector>

namespace fw {

class PropertySheet {
 public:
  // The caption as text, or as a string-table id of the resource module.
  PropertySheet(std::string caption, HWND parent, UINT startPage = 0);
  PropertySheet(UINT captionId, HWND parent, UINT startPage = 0);
  virtual ~PropertySheet() = default;
  PropertySheet(const PropertySheet&) = delete;
  PropertySheet& operator=(const PropertySheet&) = delete;

  // Adds a page behind the others; the page learns its sheet.
  void AddPage(PropertyPage* page);
  int PageCount() const { return static_cast<int>(m_pages.size()); }
  PropertyPage* Page(int index) const;
  // The page in front while the sheet is shown, else none.
  PropertyPage* ActivePage() const;

  // Shows the sheet and returns IDOK when the user confirmed with OK,
  // IDCANCEL otherwise (also when the sheet could not be shown).
  INT_PTR DoModal();

  // The sheet's window while it is shown.
  HWND Handle() const { return m_hWnd; }
  const std::string& Caption() const { return m_caption; }
  void SetCaption(const std::string& caption);
  // Keep every tab in one row (scrolling when they do not fit).
  void SetSingleRowTabs(bool single) { m_singleRow = single; }

  // Centres a window over the desktop window.
  static void CentreOnDesktop(HWND window);

 protected:
  // The sheet's window exists with its first page. The base applies the
  // tab layout and centres the sheet over the desktop.
  virtual void OnInitDialog();
  // The Help button or F1; the base asks the page in front.
  virtual void OnHelp();

  HWND m_hWnd = nullptr;

 private:
  friend class PropertyPage;
  static int CALLBACK SheetCallback(HWND window, UINT message, LPARAM lParam);
  void PageApplied(bool ok) { m_confirmed = ok; }

  std::string m_caption;
  HWND m_parent;
  UINT m_startPage;
  bool m_singleRow = false;
  std::vector<PropertyPage*> m_pages;
  bool m_confirmed = false;
};

}  // namespace fw
