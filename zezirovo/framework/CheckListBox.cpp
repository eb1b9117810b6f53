#include "framework/CheckListBox.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace fw {

// What the list box really keeps as an item's data: the caller's data and
// the check. LB_GETITEMDATA and LB_SETITEMDATA are translated so callers
// never see this record.
struct CheckListBox::Item {
  void* data = nullptr;
  int check = 0;
};

namespace {

// A private message that reaches the list box's own item data past the
// translation.
constexpr UINT kSetRawData = WM_USER + 0x3A1;

}  // namespace

CheckListBox::~CheckListBox() {
  Detach();
}

bool CheckListBox::Attach(HWND listBox) {
  if (m_hwnd)
    Detach();
  char cls[32] = {};
  if (!listBox || !GetClassNameA(listBox, cls, sizeof cls) || lstrcmpiA(cls, "ListBox") != 0)
    return false;
  LONG style = GetWindowLongA(listBox, GWL_STYLE);
  if (!(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || !(style & LBS_HASSTRINGS))
    return false;
  HWND parent = GetParent(listBox);
  if (!parent)
    return false;
  // Items already in the list box keep their data inside a record.
  std::vector<LPARAM> existing;
  LRESULT count = SendMessageA(listBox, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i)
    existing.push_back(SendMessageA(listBox, LB_GETITEMDATA, i, 0));
  if (!SetWindowSubclass(listBox, ListProc, reinterpret_cast<UINT_PTR>(this),
                         reinterpret_cast<DWORD_PTR>(this)))
    return false;
  if (!SetWindowSubclass(parent, ParentProc, reinterpret_cast<UINT_PTR>(this),
                         reinterpret_cast<DWORD_PTR>(this))) {
    RemoveWindowSubclass(listBox, ListProc, reinterpret_cast<UINT_PTR>(this));
    return false;
  }
  m_hwnd = listBox;
  m_parent = parent;
  m_items.clear();
  for (size_t i = 0; i < existing.size(); ++i) {
    Item* item = new Item;
    item->data = reinterpret_cast<void*>(existing[i]);
    SendMessageA(m_hwnd, kSetRawData, i, reinterpret_cast<LPARAM>(item));
    m_items.push_back(item);
  }
  UpdateItemHeight();
  InvalidateRect(m_hwnd, nullptr, TRUE);
  return true;
}

void CheckListBox::Detach() {
  if (!m_hwnd)
    return;
  // Hand the caller's data back to the list box before the records go.
  for (size_t i = 0; i < m_items.size(); ++i) {
    Item* item = m_items[i];
    SendMessageA(m_hwnd, kSetRawData, i, reinterpret_cast<LPARAM>(item ? item->data : nullptr));
    delete item;
  }
  m_items.clear();
  RemoveWindowSubclass(m_hwnd, ListProc, reinterpret_cast<UINT_PTR>(this));
  RemoveWindowSubclass(m_parent, ParentProc, reinterpret_cast<UINT_PTR>(this));
  m_hwnd = nullptr;
  m_parent = nullptr;
}

int CheckListBox::AddItem(const std::string& text, void* data, int check) {
  if (!m_hwnd)
    return -1;
  LRESULT index = SendMessageA(m_hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (index < 0)
    return -1;
  Item* item = ItemAt(static_cast<int>(index));
  if (item) {
    item->data = data;
    item->check = check;
  }
  return static_cast<int>(index);
}

void CheckListBox::Clear() {
  if (m_hwnd)
    SendMessageA(m_hwnd, LB_RESETCONTENT, 0, 0);
}

int CheckListBox::Count() const {
  // The records mirror the items one for one (asking the list box would be a
  // message for every turn of a loop over a large list).
  return m_hwnd ? static_cast<int>(m_items.size()) : 0;
}

std::string CheckListBox::Text(int index) const {
  if (!m_hwnd)
    return std::string();
  LRESULT len = SendMessageA(m_hwnd, LB_GETTEXTLEN, index, 0);
  if (len < 0)
    return std::string();
  std::vector<char> buf(static_cast<size_t>(len) + 1, '\0');
  SendMessageA(m_hwnd, LB_GETTEXT, index, reinterpret_cast<LPARAM>(buf.data()));
  return std::string(buf.data());
}

void* CheckListBox::Data(int index) const {
  Item* item = ItemAt(index);
  return item ? item->data : nullptr;
}

int CheckListBox::Check(int index) const {
  Item* item = ItemAt(index);
  return item ? item->check : 0;
}

void CheckListBox::SetCheck(int index, int check) {
  Item* item = ItemAt(index);
  if (!item || item->check == check)
    return;
  item->check = check;
  RECT rc;
  if (SendMessageA(m_hwnd, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rc)) != LB_ERR)
    InvalidateRect(m_hwnd, &rc, FALSE);
}

void CheckListBox::SetAllChecks(int check) {
  int n = Count();
  for (int i = 0; i < n; ++i)
    SetCheck(i, check);
}

bool CheckListBox::ToggleSelected() {
  if (!m_hwnd)
    return false;
  LRESULT sel = SendMessageA(m_hwnd, LB_GETCURSEL, 0, 0);
  if (sel < 0)
    return false;
  SetCheck(static_cast<int>(sel), Check(static_cast<int>(sel)) ? 0 : 1);
  return true;
}

void CheckListBox::SetHorizontalExtent(int pixels) {
  if (m_hwnd)
    SendMessageA(m_hwnd, LB_SETHORIZONTALEXTENT, pixels, 0);
}

int CheckListBox::CheckAreaWidth() const {
  if (!m_hwnd)
    return 0;
  LRESULT h = SendMessageA(m_hwnd, LB_GETITEMHEIGHT, 0, 0);
  return (h > 0 ? static_cast<int>(h) : 16) + 2;
}

CheckListBox::Item* CheckListBox::ItemAt(int index) const {
  if (!m_hwnd || index < 0 || static_cast<size_t>(index) >= m_items.size())
    return nullptr;
  return m_items[static_cast<size_t>(index)];
}

// Frees every record; the list box's items go next (LB_RESETCONTENT, or the
// window's end), so their raw data is not rewritten one message at a time.
void CheckListBox::FreeAll() {
  for (Item* item : m_items)
    delete item;
  m_items.clear();
}

void CheckListBox::Toggle(int index) {
  if (!ItemAt(index))
    return;
  SetCheck(index, Check(index) ? 0 : 1);
  SendMessageA(m_parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(m_hwnd), kCheckChanged),
               reinterpret_cast<LPARAM>(m_hwnd));
}

void CheckListBox::UpdateItemHeight() {
  HDC dc = GetDC(m_hwnd);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(m_hwnd, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  TEXTMETRICA tm = {};
  GetTextMetricsA(dc, &tm);
  if (old)
    SelectObject(dc, old);
  ReleaseDC(m_hwnd, dc);
  int height = std::max<int>(tm.tmHeight, 11) + 2;
  SendMessageA(m_hwnd, LB_SETITEMHEIGHT, 0, MAKELPARAM(height, 0));
}

void CheckListBox::Draw(const DRAWITEMSTRUCT& dis) {
  HDC dc = dis.hDC;
  RECT rc = dis.rcItem;
  if (dis.itemID == static_cast<UINT>(-1)) {
    if (dis.itemState & ODS_FOCUS)
      DrawFocusRect(dc, &rc);
    return;
  }
  const Item* item = reinterpret_cast<const Item*>(dis.itemData);
  int height = rc.bottom - rc.top;
  int box = std::max(height - 2, 9);

  // The check box column keeps the window colour; only the text shows
  // the selection.
  RECT area = {rc.left, rc.top, rc.left + box + 4, rc.bottom};
  FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
  RECT boxRect = {rc.left + 1, rc.top + (height - box) / 2, rc.left + 1 + box,
                  rc.top + (height - box) / 2 + box};
  UINT state = DFCS_BUTTONCHECK | DFCS_FLAT;
  if (item && item->check)
    state |= DFCS_CHECKED;
  if (!IsWindowEnabled(m_hwnd))
    state |= DFCS_INACTIVE;
  DrawFrameControl(dc, &boxRect, DFC_BUTTON, state);

  RECT text = {area.right, rc.top, rc.right, rc.bottom};
  bool selected = (dis.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &text, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  std::string label = Text(static_cast<int>(dis.itemID));
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColour = SetTextColor(dc, GetSysColor(!IsWindowEnabled(m_hwnd) ? COLOR_GRAYTEXT
                                                    : selected               ? COLOR_HIGHLIGHTTEXT
                                                                             : COLOR_WINDOWTEXT));
  RECT textInner = text;
  textInner.left += 2;
  DrawTextA(dc, label.c_str(), static_cast<int>(label.size()), &textInner,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  if (dis.itemState & ODS_FOCUS)
    DrawFocusRect(dc, &text);
}

LRESULT CALLBACK CheckListBox::ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                        DWORD_PTR ref) {
  auto* self = reinterpret_cast<CheckListBox*>(ref);
  switch (msg) {
    case kSetRawData:
      return DefSubclassProc(hwnd, LB_SETITEMDATA, wp, lp);
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      LRESULT index = DefSubclassProc(hwnd, msg, wp, lp);
      if (index >= 0 && static_cast<size_t>(index) <= self->m_items.size()) {
        Item* item = new Item;
        DefSubclassProc(hwnd, LB_SETITEMDATA, index, reinterpret_cast<LPARAM>(item));
        self->m_items.insert(self->m_items.begin() + index, item);
      }
      return index;
    }
    case LB_GETITEMDATA: {
      LRESULT raw = DefSubclassProc(hwnd, LB_GETITEMDATA, wp, 0);
      if (raw == LB_ERR)
        return LB_ERR;
      Item* item = reinterpret_cast<Item*>(raw);
      return item ? reinterpret_cast<LRESULT>(item->data) : 0;
    }
    case LB_SETITEMDATA: {
      int n = static_cast<int>(DefSubclassProc(hwnd, LB_GETCOUNT, 0, 0));
      int index = static_cast<int>(wp);
      if (index == -1) {
        for (int i = 0; i < n; ++i) {
          auto* item = reinterpret_cast<Item*>(DefSubclassProc(hwnd, LB_GETITEMDATA, i, 0));
          if (item)
            item->data = reinterpret_cast<void*>(lp);
        }
        return TRUE;
      }
      if (index < 0 || index >= n)
        return LB_ERR;
      auto* item = reinterpret_cast<Item*>(DefSubclassProc(hwnd, LB_GETITEMDATA, index, 0));
      if (!item) {
        item = new Item;
        DefSubclassProc(hwnd, LB_SETITEMDATA, index, reinterpret_cast<LPARAM>(item));
      }
      item->data = reinterpret_cast<void*>(lp);
      return TRUE;
    }
    case LB_DELETESTRING: {
      LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
      if (r != LB_ERR && wp < self->m_items.size()) {
        delete self->m_items[wp];
        self->m_items.erase(self->m_items.begin() + static_cast<std::ptrdiff_t>(wp));
      }
      return r;
    }
    case LB_RESETCONTENT:
      self->FreeAll();
      return DefSubclassProc(hwnd, msg, wp, lp);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT pt = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      LRESULT hit = DefSubclassProc(hwnd, LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y));
      int index = LOWORD(hit);
      bool inside = HIWORD(hit) == 0;
      RECT rc;
      bool inBox =
          inside &&
          DefSubclassProc(hwnd, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rc)) != LB_ERR &&
          pt.x >= rc.left && pt.x < rc.left + self->CheckAreaWidth() && pt.y >= rc.top &&
          pt.y < rc.bottom;
      if (!inBox)
        return DefSubclassProc(hwnd, msg, wp, lp);
      // A click on the box, single or double, toggles it once; a double
      // click there is not passed on, so the owner does not toggle again.
      LRESULT r = 0;
      if (msg == WM_LBUTTONDOWN)
        r = DefSubclassProc(hwnd, msg, wp, lp);
      self->Toggle(index);
      return r;
    }
    case WM_KEYDOWN:
      if (wp == VK_SPACE) {
        LRESULT sel = DefSubclassProc(hwnd, LB_GETCURSEL, 0, 0);
        if (sel >= 0)
          self->Toggle(static_cast<int>(sel));
        return 0;
      }
      break;
    case WM_CHAR:
      if (wp == ' ')
        return 0;  // the space bar toggles; it starts no incremental search
      break;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case WM_SETFONT: {
      LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
      self->UpdateItemHeight();
      return r;
    }
    case WM_NCDESTROY: {
      self->FreeAll();
      HWND parent = self->m_parent;
      RemoveWindowSubclass(hwnd, ListProc, reinterpret_cast<UINT_PTR>(self));
      if (parent)
        RemoveWindowSubclass(parent, ParentProc, reinterpret_cast<UINT_PTR>(self));
      self->m_hwnd = nullptr;
      self->m_parent = nullptr;
      return DefSubclassProc(hwnd, msg, wp, lp);
    }
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

LRESULT CALLBACK CheckListBox::ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                          DWORD_PTR ref) {
  auto* self = reinterpret_cast<CheckListBox*>(ref);
  if (msg == WM_DRAWITEM) {
    auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
    if (dis && dis->CtlType == ODT_LISTBOX && dis->hwndItem == self->m_hwnd) {
      self->Draw(*dis);
      return TRUE;
    }
  } else if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, ParentProc, reinterpret_cast<UINT_PTR>(self));
    self->m_parent = nullptr;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

}  // namespace fw
