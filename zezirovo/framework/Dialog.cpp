#include "framework/Dialog.h"

#include "framework/DataExchange.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"

namespace fw {

Dialog::Dialog(UINT templateId) : m_templateId(templateId) {}

Dialog::~Dialog() {
  // A modeless dialog must not outlive its object: its procedure would call
  // into freed memory.
  if (m_hWnd && !m_modal) {
    // The object is unhooked before the window goes, so WM_DESTROY and WM_NCDESTROY find no object
    // in Dispatch and are ignored. OnDestroy and OnFinalDestroy therefore don't run on this path,
    // and the two properties have to be removed here instead of in HandleEndOfWindow.
    HWND window = m_hWnd;
    SetWindowLongPtrA(window, DWLP_USER, 0);
    m_hWnd = nullptr;
    RemovePropA(window, kTemplateIdProp);
    RemovePropA(window, kModelessProp);
    ::DestroyWindow(window);
  }
}

INT_PTR Dialog::DoModal(HWND parent) {
  if (m_hWnd)
    return -1;
  InitCommonControlsOnce();
  if (!parent)
    parent = MessageBoxOwner();
  // Set before the window exists because DialogProc reads it during WM_INITDIALOG to decide on the
  // modeless property, and EndDialog reads it to choose how to close. The call below returns only
  // after the dialog has ended.
  m_modal = true;
  m_result = IDCANCEL;
  INT_PTR result = DialogBoxParamA(ResourceInstance(), MAKEINTRESOURCEA(m_templateId), parent,
                                   DialogProc, reinterpret_cast<LPARAM>(this));
  m_modal = false;
  return result;
}

bool Dialog::Create(HWND parent) {
  if (m_hWnd)
    return false;
  InitCommonControlsOnce();
  m_modal = false;
  m_result = IDCANCEL;
  // WM_INITDIALOG runs inside this call, so m_hWnd is set and OnInitDialog has finished by the
  // time it returns. Unlike DoModal, a null parent stays null and the dialog has no owner.
  HWND window = CreateDialogParamA(ResourceInstance(), MAKEINTRESOURCEA(m_templateId), parent,
                                   DialogProc, reinterpret_cast<LPARAM>(this));
  return window != nullptr;
}

void Dialog::DestroyWindow() {
  if (m_hWnd)
    ::DestroyWindow(m_hWnd);
}

bool Dialog::IsDialogMessage(MSG& msg) {
  return m_hWnd && ::IsDialogMessageA(m_hWnd, &msg);
}

void Dialog::EndDialog(INT_PTR result) {
  // Stored first, since destroying a modeless window runs OnFinalDestroy before the call returns,
  // and an override may delete the object there. For the same reason no member may be touched
  // after the destroy call, here or in callers such as OnOK.
  m_result = result;
  if (!m_hWnd)
    return;
  if (m_modal)
    ::EndDialog(m_hWnd, result);
  else
    ::DestroyWindow(m_hWnd);
}

HWND Dialog::GetItem(int id) const {
  return m_hWnd ? GetDlgItem(m_hWnd, id) : nullptr;
}

std::string Dialog::GetItemText(int id) const {
  HWND item = GetItem(id);
  if (!item)
    return std::string();
  int length = GetWindowTextLengthA(item);
  if (length <= 0)
    return std::string();
  // One extra character leaves room for the terminating null: a length of 5 gives a buffer of 6,
  // and the copied count of 5 then trims it. The reported length can exceed the real one, so the
  // count decides.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  int got = GetWindowTextA(item, text.data(), length + 1);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

void Dialog::SetItemText(int id, const std::string& text) {
  if (m_hWnd)
    SetDlgItemTextA(m_hWnd, id, text.c_str());
}

int Dialog::GetItemInt(int id, bool* ok) const {
  BOOL translated = FALSE;
  // The last argument asks for a signed reading, so "-5" comes back as an unsigned bit pattern
  // that the cast turns into -5. Unreadable text also yields 0; only `ok` tells it from a real
  // zero.
  int value = m_hWnd ? static_cast<int>(GetDlgItemInt(m_hWnd, id, &translated, TRUE)) : 0;
  if (ok)
    *ok = translated != FALSE;
  return value;
}

void Dialog::SetItemInt(int id, int value) {
  if (m_hWnd)
    SetDlgItemInt(m_hWnd, id, static_cast<UINT>(value), TRUE);
}

void Dialog::EnableItem(int id, bool enable) {
  if (HWND item = GetItem(id))
    EnableWindow(item, enable ? TRUE : FALSE);
}

bool Dialog::IsItemEnabled(int id) const {
  HWND item = GetItem(id);
  return item && IsWindowEnabled(item);
}

void Dialog::ShowItem(int id, bool show) {
  if (HWND item = GetItem(id))
    ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

void Dialog::SetCheckState(int id, UINT state) {
  if (m_hWnd)
    CheckDlgButton(m_hWnd, id, state);
}

UINT Dialog::CheckState(int id) const {
  return m_hWnd ? IsDlgButtonChecked(m_hWnd, id) : BST_UNCHECKED;
}

void Dialog::CheckRadio(int firstId, int lastId, int checkId) {
  if (m_hWnd)
    CheckRadioButton(m_hWnd, firstId, lastId, checkId);
}

void Dialog::FocusItem(int id) {
  HWND item = GetItem(id);
  if (!item)
    return;
  // WM_NEXTDLGCTL with TRUE takes a control handle and lets the dialog manager update the default
  // button along with the focus, which a bare SetFocus would not do.
  SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item), TRUE);
  if (SendMessageA(item, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
    SendMessageA(item, EM_SETSEL, 0, -1);
}

LRESULT Dialog::SendItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
  return m_hWnd ? SendDlgItemMessageA(m_hWnd, id, message, wParam, lParam) : 0;
}

void Dialog::AddListString(int id, const std::string& text) {
  SendItemMessage(id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Dialog::AddComboString(int id, const std::string& text) {
  SendItemMessage(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

namespace {
std::vector<std::string> ItemStrings(HWND control, UINT countMsg, UINT lengthMsg, UINT textMsg) {
  std::vector<std::string> items;
  if (!control)
    return items;
  // An error count is negative, so the loop then doesn't run and the list stays empty.
  LRESULT count = SendMessageA(control, countMsg, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = SendMessageA(control, lengthMsg, static_cast<WPARAM>(i), 0);
    // The text message takes no buffer size, so the buffer must hold the item's whole length plus
    // the null. An item that fails to load still adds an empty string, which keeps the vector's
    // indexes equal to the control's.
    std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    LRESULT got = SendMessageA(control, textMsg, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    items.push_back(std::move(text));
  }
  return items;
}
}  // namespace

std::vector<std::string> Dialog::ListStrings(int id) const {
  return ItemStrings(GetItem(id), LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
}

std::vector<std::string> Dialog::ComboStrings(int id) const {
  return ItemStrings(GetItem(id), CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
}

std::string Dialog::Caption() const {
  if (!m_hWnd)
    return std::string();
  int length = GetWindowTextLengthA(m_hWnd);
  std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
  int got = GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

void Dialog::SetCaption(const std::string& text) {
  if (m_hWnd)
    SetWindowTextA(m_hWnd, text.c_str());
}

void Dialog::CenterWindow(HWND over) {
  if (!m_hWnd)
    return;
  if (!over)
    over = GetWindow(m_hWnd, GW_OWNER);
  RECT area;
  if (over && IsWindowVisible(over) && !IsIconic(over)) {
    GetWindowRect(over, &area);
  } else {
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  }
  RECT self;
  GetWindowRect(m_hWnd, &self);
  int width = self.right - self.left, height = self.bottom - self.top;
  int x = area.left + (area.right - area.left - width) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  // Keep the whole dialog on the work area.
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  if (x + width > work.right)
    x = work.right - width;
  if (y + height > work.bottom)
    y = work.bottom - height;
  if (x < work.left)
    x = work.left;
  if (y < work.top)
    y = work.top;
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_placed = true;
}

// A modal dialog placed neither by its template (DS_CENTER) nor by its
// OnInitDialog would stand where its template's origin puts it: over its
// owner's top-left corner, or the screen's without one. It is centred on its
// owner instead, like every other dialog.
void Dialog::CenterUnlessPlaced(const RECT& before) {
  if (!m_modal || !m_hWnd || m_placed)
    return;
  LONG style = GetWindowLongA(m_hWnd, GWL_STYLE);
  if (style & (WS_CHILD | WS_VISIBLE | DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN))
    return;
  RECT now = {};
  GetWindowRect(m_hWnd, &now);
  if (now.left != before.left || now.top != before.top)
    return;
  CenterWindow();
}

bool Dialog::UpdateData(bool save) {
  if (!m_hWnd)
    return false;
  DataExchange dx(*this, save);
  try {
    // A failed check leaves DoDataExchange at that point by exception; transfers made before it
    // are not rolled back. Other exceptions pass through to the caller.
    DoDataExchange(dx);
  } catch (const DataExchange::Failed&) {
    return false;
  }
  return true;
}

bool Dialog::FailValidation(int id, const std::string& message) {
  FocusItem(id);
  WarningBox(message);
  // The box gives the focus back to the window that had it, but a handler
  // run while it was up may have moved it: put it on the control again.
  if (m_hWnd && IsWindow(m_hWnd))
    FocusItem(id);
  return false;
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  if (UpdateData(true))
    EndDialog(IDOK);
}

void Dialog::OnCancel() {
  EndDialog(IDCANCEL);
}

bool Dialog::OnCommand(int, int, HWND) {
  return false;
}
bool Dialog::OnNotify(int, NMHDR*, LRESULT&) {
  return false;
}
bool Dialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT&) {
  return false;
}
void Dialog::DoDataExchange(DataExchange&) {}
void Dialog::OnDestroy() {}
void Dialog::OnFinalDestroy() {}

INT_PTR CALLBACK Dialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* created = nullptr;
  if (message == WM_INITDIALOG) {
    created = reinterpret_cast<Dialog*>(lParam);
    if (created && !created->m_modal)
      SetPropA(window, kModelessProp, reinterpret_cast<HANDLE>(1));
  }
  return Dispatch(window, message, wParam, lParam, created);
}

INT_PTR Dialog::Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, Dialog* created) {
  // Messages sent before WM_INITDIALOG, such as WM_SETFONT, find an empty DWLP_USER slot and get
  // FALSE, so the dialog manager treats them by default. No handler sees them.
  Dialog* self = created;
  if (created) {
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(created));
    created->m_hWnd = window;
    SetPropA(window, kTemplateIdProp,
             reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(created->m_templateId)));
  } else if (message != WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
  }
  if (!self)
    return FALSE;
  // No exception may unwind through the system's dialog manager.
  try {
    return self->HandleMessage(message, wParam, lParam);
  } catch (...) {
    ReportCurrentException();
  }
  return FALSE;
}

INT_PTR Dialog::ProcedureResult(UINT message, LRESULT result) {
  switch (message) {
    // These answer through the procedure's own result.
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
      return static_cast<INT_PTR>(result);
    default:
      // TRUE only says that the message was handled; the dialog manager takes the real answer from
      // DWLP_MSGRESULT.
      SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
      return TRUE;
  }
}

bool Dialog::HandleEndOfWindow(UINT message) {
  if (message == WM_DESTROY) {
    OnDestroy();
    RemovePropA(m_hWnd, kTemplateIdProp);
    RemovePropA(m_hWnd, kModelessProp);
    return true;
  }
  if (message == WM_NCDESTROY) {
    // WM_NCDESTROY is the last message, so the binding is cut before OnFinalDestroy. That call may
    // delete the object, and nothing after it, here or in the callers, uses a member.
    SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
    m_hWnd = nullptr;
    OnFinalDestroy();
    return true;
  }
  return false;
}

INT_PTR Dialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (OnMessage(message, wParam, lParam, result))
    return ProcedureResult(message, result);
  if (HandleEndOfWindow(message))
    return FALSE;
  switch (message) {
    case WM_INITDIALOG: {
      RECT before = {};
      GetWindowRect(m_hWnd, &before);
      m_placed = false;
      bool systemFocus = OnInitDialog();
      CenterUnlessPlaced(before);
      return systemFocus ? TRUE : FALSE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wParam), code = HIWORD(wParam);
      HWND control = reinterpret_cast<HWND>(lParam);
      if (id == IDOK && (code == BN_CLICKED || control == nullptr)) {
        OnOK();
        return TRUE;
      }
      if (id == IDCANCEL && (code == BN_CLICKED || control == nullptr)) {
        OnCancel();
        return TRUE;
      }
      return OnCommand(id, code, control) ? TRUE : FALSE;
    }
    case WM_NOTIFY: {
      NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
      LRESULT answer = 0;
      if (header && OnNotify(static_cast<int>(header->idFrom), header, answer)) {
        SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, answer);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      // The title bar's close box acts like Cancel.
      OnCancel();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace fw
