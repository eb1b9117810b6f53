// One page of a property sheet, over the system's property sheet pages
// (PROPSHEETPAGE and the PSN_ notifications). A page is a Dialog on its
// template, so it has the same control helpers and data exchange; the sheet
// creates its window when the page is first shown, and the OK and Cancel
// buttons belong to the sheet.
#pragma once

#include "framework/Dialog.h"

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

// prsht.h names the system function through a macro of the same name as
// our class; the function stays reachable as PropertySheetA.
#ifdef PropertySheet
#undef PropertySheet
#endif

namespace fw {

class PropertySheet;

class PropertyPage : public Dialog {
 public:
  explicit PropertyPage(UINT templateId);

  // The sheet that holds the page (set by PropertySheet::AddPage).
  PropertySheet* Sheet() const { return m_sheet; }

 protected:
  // The page comes to the front; false refuses it.
  virtual bool OnSetActive() { return true; }
  // The page is about to leave the front (another tab, or OK). The default
  // stores the controls into the members (UpdateData); false keeps the
  // page in front and the sheet open.
  virtual bool OnKillActive();
  // OK was pressed and the page in front let go; false keeps the sheet open.
  virtual bool OnApply() { return true; }
  // Cancel was pressed (or the sheet closed without OK).
  virtual void OnReset() {}
  // Help for the page; the sheet asks the page in front.
  virtual void OnHelp() {}
  // Right after OnInitDialog: the controls hold their first values, and
  // whatever their filling notified was not the user's doing.
  virtual void OnInitDone() {}

 private:
  friend class PropertySheet;
  static INT_PTR CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool HandleSheetNotify(const NMHDR& header, LRESULT& result);

  PropertySheet* m_sheet = nullptr;
};

}  // namespace fw
