/*
 * Routes a page window's messages through the Dialog machinery while translating the sheet's
 * notifications into virtual calls. PageProc recovers the object, Dispatch binds it, and
 * HandleMessage separates notifications of the sheet from those of the page's own controls. The
 * outcome of apply and reset is passed on to the owning sheet.
 */
#include "framework/PropertyPage.h"

#include "framework/EntryFrame.h"
#include "framework/PropertySheet.h"

namespace fw {

PropertyPage::PropertyPage(UINT templateId) : Dialog(templateId) {}

bool PropertyPage::OnKillActive() {
  return UpdateData(true);
}

bool PropertyPage::HandleSheetNotify(const NMHDR& header, LRESULT& result) {
  switch (header.code) {
    case PSN_SETACTIVE:
      // Zero accepts the activation; -1 makes the sheet activate another page.
      result = OnSetActive() ? 0 : -1;
      return true;
    case PSN_KILLACTIVE:
      // TRUE keeps the page in front.
      result = OnKillActive() ? FALSE : TRUE;
      return true;
    case PSN_APPLY: {
      bool ok = OnApply();
      if (m_sheet)
        m_sheet->PageApplied(ok);
      // The invalid answer cancels the OK and leaves the current page in front.
      result = ok ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
      return true;
    }
    case PSN_RESET:
      if (m_sheet)
        m_sheet->PageApplied(false);
      OnReset();
      result = 0;
      return true;
    case PSN_HELP:
      if (m_sheet)
        m_sheet->OnHelp();
      else
        OnHelp();
      result = 0;
      return true;
    default:
      return false;
  }
}

INT_PTR PropertyPage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (OnMessage(message, wParam, lParam, result))
    return ProcedureResult(message, result);
  if (HandleEndOfWindow(message))
    return FALSE;
  switch (message) {
    case WM_INITDIALOG: {
      bool systemFocus = OnInitDialog();
      OnInitDone();
      return systemFocus ? TRUE : FALSE;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (!header)
        return FALSE;
      // The sheet is the page's parent window, so the sender's handle tells its notifications from
      // those of controls, whatever their codes.
      bool handled = header->hwndFrom == GetParent(m_hWnd)
                         ? HandleSheetNotify(*header, result)
                         : OnNotify(static_cast<int>(header->idFrom), header, result);
      return handled ? ProcedureResult(message, result) : FALSE;
    }
    case WM_COMMAND:
      // IDOK and IDCANCEL get no special treatment here, since ending the sheet is not a page's
      // business; Dialog's OnOK and OnCancel are not called.
      return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)) ? TRUE
                                                                                       : FALSE;
    case WM_HELP:
      if (m_sheet)
        m_sheet->OnHelp();
      else
        OnHelp();
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK PropertyPage::PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PropertyPage* created = nullptr;
  if (message == WM_INITDIALOG) {
    const auto* psp = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
    // The system passes a pointer to the page description, not the object; DoModal put the object
    // in its lParam field.
    created = psp ? reinterpret_cast<PropertyPage*>(psp->lParam) : nullptr;
  }
  return Dispatch(window, message, wParam, lParam, created);
}

}  // namespace fw
