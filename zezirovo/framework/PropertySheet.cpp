/*
 * Shows a set of PropertyPage objects as one modal system property sheet. AddPage collects the
 * pages, and DoModal describes each to the system and blocks in PropertySheetA. While the window
 * is being made, SheetCallback finds the sheet through t_creating, records its handle and runs
 * OnInitDialog. Pages report apply and reset while the sheet is up, and DoModal reduces the
 * outcome to IDOK or IDCANCEL.
 */
#include "framework/PropertySheet.h"

#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"

#include <memory>

namespace fw {

namespace {

// The sheet whose window PropertySheetA is creating on this thread: the
// sheet callback carries no data of its own.
thread_local PropertySheet* t_creating = nullptr;

// The head of an extended dialog template (DLGTEMPLATEEX), which the system
// headers do not declare.
#pragma pack(push, 2)
struct ExtendedTemplateHeader {
  WORD dlgVer;
  WORD signature;
  DWORD helpID;
  DWORD exStyle;
  // The declaration stops here because the style, at byte offset 12, is the last field
  // SheetCallback needs.
  DWORD style;
};
#pragma pack(pop)

}  // namespace

PropertySheet::PropertySheet(std::string caption, HWND parent, UINT startPage)
    : m_caption(std::move(caption)), m_parent(parent), m_startPage(startPage) {}

PropertySheet::PropertySheet(UINT captionId, HWND parent, UINT startPage)
    : m_caption(LoadString(captionId)), m_parent(parent), m_startPage(startPage) {}

void PropertySheet::AddPage(PropertyPage* page) {
  if (!page)
    return;
  // The back pointer lets the page report to its sheet. The page must still exist when DoModal
  // runs, and one added while the sheet is showing gets no tab, as the list is read only at the
  // start.
  page->m_sheet = this;
  m_pages.push_back(page);
}

PropertyPage* PropertySheet::Page(int index) const {
  return index >= 0 && index < PageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

PropertyPage* PropertySheet::ActivePage() const {
  if (!m_hWnd)
    return nullptr;
  HWND current = reinterpret_cast<HWND>(SendMessageA(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0));
  // A page without a window has a null handle; testing for that keeps it from matching when the
  // sheet reports no current page.
  for (PropertyPage* page : m_pages)
    if (page->Handle() && page->Handle() == current)
      return page;
  return nullptr;
}

void PropertySheet::SetCaption(const std::string& caption) {
  m_caption = caption;
  if (m_hWnd)
    SetWindowTextA(m_hWnd, m_caption.c_str());
}

void PropertySheet::CentreOnDesktop(HWND window) {
  RECT desk, rc;
  GetWindowRect(GetDesktopWindow(), &desk);
  GetWindowRect(window, &rc);
  int width = rc.right - rc.left, height = rc.bottom - rc.top;
  int x = desk.left + ((desk.right - desk.left) - width) / 2;
  int y = desk.top + ((desk.bottom - desk.top) - height) / 2;
  // A sheet larger than the desktop would start off screen: 2000 wide on 1920 gives x = -40, which
  // is raised to 0.
  SetWindowPos(window, nullptr, x < desk.left ? desk.left : x, y < desk.top ? desk.top : y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PropertySheet::OnInitDialog() {
  if (m_singleRow) {
    if (HWND tab = reinterpret_cast<HWND>(SendMessageA(m_hWnd, PSM_GETTABCONTROL, 0, 0))) {
      LONG style = GetWindowLongA(tab, GWL_STYLE);
      SetWindowLongA(tab, GWL_STYLE, style & ~TCS_MULTILINE);
    }
  }
  CentreOnDesktop(m_hWnd);
}

void PropertySheet::OnHelp() {
  if (PropertyPage* page = ActivePage())
    page->OnHelp();
}

int CALLBACK PropertySheet::SheetCallback(HWND window, UINT message, LPARAM lParam) {
  // A plain template begins with its 32-bit style, while an extended one has the signature 0xFFFF
  // in its second word. The style lies at a different offset in each, so the kind must be known
  // before the bit is cleared.
  if (message == PSCB_PRECREATE && lParam) {
    // No caption help button: help comes from the Help button and F1.
    if (reinterpret_cast<const WORD*>(lParam)[1] == 0xFFFF)
      reinterpret_cast<ExtendedTemplateHeader*>(lParam)->style &= ~DS_CONTEXTHELP;
    else
      reinterpret_cast<DLGTEMPLATE*>(lParam)->style &= ~DS_CONTEXTHELP;
  } else if (message == PSCB_INITIALIZED && t_creating) {
    PropertySheet* self = t_creating;
    self->m_hWnd = window;
    try {
      self->OnInitDialog();
    } catch (...) {
      ReportCurrentException();
    }
  }
  return 0;
}

INT_PTR PropertySheet::DoModal() {
  if (m_pages.empty() || m_hWnd)
    return IDCANCEL;
  InitCommonControlsOnce();
  HINSTANCE module = ResourceInstance();
  // The trailing parentheses zero the fields not set below. The array must outlive PropertySheetA,
  // which reads the pages through header.ppsp.
  std::unique_ptr<PROPSHEETPAGEA[]> psp(new PROPSHEETPAGEA[m_pages.size()]());
  for (size_t i = 0; i < m_pages.size(); ++i) {
    PROPSHEETPAGEA& page = psp[i];
    page.dwSize = sizeof page;
    page.dwFlags = PSP_DEFAULT | PSP_HASHELP;
    page.hInstance = module;
    page.pszTemplate = MAKEINTRESOURCEA(m_pages[i]->TemplateId());
    page.pfnDlgProc = &PropertyPage::PageProc;
    page.lParam = reinterpret_cast<LPARAM>(m_pages[i]);
  }
  PROPSHEETHEADERA header = {};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_HASHELP | PSH_USECALLBACK;
  header.hwndParent = m_parent ? m_parent : MessageBoxOwner();
  header.hInstance = module;
  header.pszCaption = m_caption.c_str();
  header.nPages = static_cast<UINT>(m_pages.size());
  // A start index outside the list falls back to the first page: 5 with three pages becomes 0.
  header.nStartPage = m_startPage < m_pages.size() ? m_startPage : 0;
  header.ppsp = psp.get();
  header.pfnCallback = &PropertySheet::SheetCallback;

  m_confirmed = false;
  // Saving the previous value lets one sheet be opened from a page of another on the same thread,
  // and the outer one is put back afterwards.
  PropertySheet* outer = t_creating;
  t_creating = this;
  INT_PTR shown = PropertySheetA(&header);
  t_creating = outer;
  m_hWnd = nullptr;
  // Both conditions are needed: a failed creation returns -1 and gives IDCANCEL, and so does a
  // sheet that closed with m_confirmed false.
  return (shown >= 0 && m_confirmed) ? IDOK : IDCANCEL;
}

}  // namespace fw
