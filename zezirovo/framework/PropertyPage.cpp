#include "framework/PropertyPage.h"

#include "framework/EntryFrame.h"
#include "framework/PropertySheet.h"

namespace fw {

PropertyPage::PropertyPage(UINT templateId) : Dialog(templateId) {}

bool PropertyPage::OnKillActive() { return UpdateData(true); }

bool PropertyPage::HandleSheetNotify(const NMHDR& header, LRESULT& result) {
  switch (header.code) {
    case PSN_SETACTIVE:
      result = OnSetActive() ? 0 : -1;
      return true;
    case PSN_KILLACTIVE:
      // TRUE keeps the page in front.
      result = OnKillActive() ? FALSE : TRUE;
      return true;
    case PSN_APPLY: {
      bool ok = OnApply();
      if (m_sheet) m_sheet->PageApplied(ok);
      result = ok ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
      return true;
    }
    case PSN_RESET:
      if (m_sheet) m_sheet->PageApplied(false);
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

INT_PTR PropertyPage::Route(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (OnMessage(message, wParam, lParam, result)) {
    if (message == WM_INITDIALOG || (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC))
      return static_cast<INT_PTR>(result);
    SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
    return TRUE;
  }
  switch (message) {
    case WM_INITDIALOG: {
      bool systemFocus = OnInitDialog();
      OnInitDone();
      return systemFocus ? TRUE : FALSE;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (!header) return FALSE;
      bool handled = header->hwndFrom == GetParent(m_hWnd)
                         ? HandleSheetNotify(*header, result)
                         : OnNotify(static_cast<int>(header->idFrom), header, result);
      if (!handled) return FALSE;
      SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
      return TRUE;
    }
    case WM_COMMAND:
      return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)) ? TRUE : FALSE;
    case WM_HELP:
      if (m_sheet)
        m_sheet->OnHelp();
      else
        OnHelp();
      return TRUE;
    case WM_DESTROY:
      OnDestroy();
      RemovePropA(m_hWnd, kTemplateIdProp);
      return FALSE;
    case WM_NCDESTROY:
      SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
      m_hWnd = nullptr;
      OnFinalDestroy();
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK PropertyPage::PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PropertyPage* self = nullptr;
  if (message == WM_INITDIALOG) {
    const auto* psp = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
    self = reinterpret_cast<PropertyPage*>(psp->lParam);
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    self->m_hWnd = window;
    SetPropA(window, kTemplateIdProp, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(self->TemplateId())));
  } else {
    self = reinterpret_cast<PropertyPage*>(GetWindowLongPtrA(window, DWLP_USER));
  }
  if (!self) return FALSE;
  // No exception may unwind through the system's property sheet.
  try {
    return self->Route(message, wParam, lParam);
  } catch (...) {
    ReportCurrentException();
  }
  return FALSE;
}

}  // namespace fw
