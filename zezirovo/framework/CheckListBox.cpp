#include "framework/CheckListBox.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace fw {

// One item as this object keeps it: the caller's data, the check, the text
// and, in a list this object sorts, the text's sort key. A list box with
// strings holds the record as its item data (LB_GETITEMDATA and
// LB_SETITEMDATA are translated so callers never see it); a no-data list box
// holds nothing.
struct CheckListBox::Item {
  void* data = nullptr;
  // Zero is unchecked; another value draws as checked, and a toggle turns it into 0.
  int check = 0;
  std::string text;
  std::string key;
};

namespace {

// Private messages that reach the list box's own item data, and its own
// insertion, past the translation.
constexpr UINT kSetRawData = WM_USER + 0x3A1;
// InsertAt needs this one: a plain LB_INSERTSTRING to a no-data list box is answered by
// VirtualMessage, which calls InsertAt again and would go round without end.
constexpr UINT kRawInsert = WM_USER + 0x3A2;

// Compares by the user's locale; a length of -1 means the text runs to its terminator. A
// comparison that fails counts as not equal.
bool SameIgnoringCase(const char* a, int aLength, const char* b, int bLength) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, aLength, b, bLength) == CSTR_EQUAL;
}

}  // namespace

// Does nothing when the window went first, since WM_NCDESTROY has cleared m_hwnd by then.
CheckListBox::~CheckListBox() {
  Detach();
}

// Refuses a window that is not an owner-drawn ListBox with strings or without data. An object
// already attached lets its old list box go first, even when the new one is then refused. `sorted`
// counts for a no-data list box; one with strings keeps its own order.
bool CheckListBox::Attach(HWND listBox, bool sorted) {
  if (m_hwnd)
    Detach();
  char cls[32] = {};
  if (!listBox || !GetClassNameA(listBox, cls, sizeof cls) || lstrcmpiA(cls, "ListBox") != 0)
    return false;
  LONG style = GetWindowLongA(listBox, GWL_STYLE);
  if (!(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) ||
      !(style & (LBS_HASSTRINGS | LBS_NODATA)))
    return false;
  const bool noData = (style & LBS_NODATA) != 0;
  HWND parent = GetParent(listBox);
  if (!parent)
    return false;
  // Items already in the list box keep their data inside a record.
  std::vector<LPARAM> existing;
  std::vector<std::string> texts;
  // Read before the subclass goes in: afterwards ListProc would take the item data for a record's
  // address and follow it.
  LRESULT count = SendMessageA(listBox, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    existing.push_back(noData ? 0 : SendMessageA(listBox, LB_GETITEMDATA, i, 0));
    std::string text;
    LRESULT len = noData ? LB_ERR : SendMessageA(listBox, LB_GETTEXTLEN, i, 0);
    if (len > 0) {
      std::vector<char> buf(static_cast<size_t>(len) + 1, '\0');
      SendMessageA(listBox, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf.data()));
      text = buf.data();
    }
    texts.push_back(std::move(text));
  }
  // The object's address is the subclass id as well as the reference data, so several
  // CheckListBoxes can share one parent, each with its own ParentProc entry.
  if (!SetWindowSubclass(listBox, ListProc, reinterpret_cast<UINT_PTR>(this),
                         reinterpret_cast<DWORD_PTR>(this)))
    return false;
  if (!SetWindowSubclass(parent, ParentProc, reinterpret_cast<UINT_PTR>(this),
                         reinterpret_cast<DWORD_PTR>(this))) {
    // Both windows or neither: without the parent's part the list box would keep records but
    // nothing would draw them.
    RemoveWindowSubclass(listBox, ListProc, reinterpret_cast<UINT_PTR>(this));
    return false;
  }
  m_hwnd = listBox;
  m_parent = parent;
  m_noData = noData;
  m_sorted = noData && sorted;
  m_items.clear();
  for (size_t i = 0; i < existing.size(); ++i) {
    Item* item = new Item;
    item->data = reinterpret_cast<void*>(existing[i]);
    item->text = std::move(texts[i]);
    if (m_sorted)
      item->key = SortKey(item->text);
    if (!m_noData)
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
  // Hand the caller's data back to the list box before the records go (a
  // no-data list box keeps only its count).
  for (size_t i = 0; i < m_items.size(); ++i) {
    Item* item = m_items[i];
    // Must run while ListProc is still in place, because kSetRawData means nothing to the list box
    // itself.
    if (!m_noData)
      SendMessageA(m_hwnd, kSetRawData, i, reinterpret_cast<LPARAM>(item ? item->data : nullptr));
    delete item;
  }
  m_items.clear();
  RemoveWindowSubclass(m_hwnd, ListProc, reinterpret_cast<UINT_PTR>(this));
  RemoveWindowSubclass(m_parent, ParentProc, reinterpret_cast<UINT_PTR>(this));
  m_hwnd = nullptr;
  m_parent = nullptr;
}

// Returns the new item's index, or -1 when detached or refused. With strings, ListProc has made
// the record by the time LB_ADDSTRING returns, so just data and check are filled in here.
int CheckListBox::AddItem(const std::string& text, void* data, int check) {
  if (!m_hwnd)
    return -1;
  if (m_noData)
    return InsertAt(m_sorted ? SortedPosition(SortKey(text)) : m_items.size(), text, data, check);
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

// For a no-data list box. The item goes into the list box first and the record follows, so a
// refusal leaves both as they were. An index equal to the count appends.
int CheckListBox::InsertAt(std::size_t index, const std::string& text, void* data, int check) {
  if (index > m_items.size())
    return -1;
  LRESULT at = SendMessageA(m_hwnd, kRawInsert, index, 0);
  if (at < 0)
    return -1;
  Item* item = new Item;
  item->data = data;
  item->check = check;
  item->text = text;
  if (m_sorted)
    item->key = SortKey(text);
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), item);
  return static_cast<int>(index);
}

// Replaces the whole content. With strings the items go through AddItem one by one while painting
// is off; a no-data list box gets its records in one piece and then a new count.
void CheckListBox::SetItems(std::vector<NewItem> items) {
  if (!m_hwnd)
    return;
  if (!m_noData) {
    SendMessageA(m_hwnd, WM_SETREDRAW, FALSE, 0);
    Clear();
    SendMessageA(m_hwnd, LB_INITSTORAGE, items.size(), items.size() * 16);
    for (NewItem& item : items)
      AddItem(item.text, item.data, item.check);
    SendMessageA(m_hwnd, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return;
  }
  std::vector<Item*> records;
  records.reserve(items.size());
  for (NewItem& n : items) {
    Item* item = new Item;
    item->data = n.data;
    item->check = n.check;
    item->text = std::move(n.text);
    if (m_sorted)
      item->key = SortKey(item->text);
    records.push_back(item);
  }
  // One key per item, made once: comparing texts in the system's case-blind
  // order costs several times more than comparing their keys, and a sort
  // compares each item many times.
  if (m_sorted)
    std::stable_sort(records.begin(), records.end(),
                     [](const Item* a, const Item* b) { return a->key < b->key; });
  // Comes before m_items takes the new records: LB_RESETCONTENT makes ListProc free whatever
  // m_items holds at that moment.
  Clear();
  m_items = std::move(records);
  // The records stand ready before the count grows, so a draw request for a new row finds its
  // text.
  if (SendMessageA(m_hwnd, LB_SETCOUNT, m_items.size(), 0) < 0) {
    // The list box could not take that many: it shows none rather than items
    // without records.
    FreeAll();
    SendMessageA(m_hwnd, LB_RESETCONTENT, 0, 0);
  }
  InvalidateRect(m_hwnd, nullptr, TRUE);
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

// An index out of range or a detached object gives empty text; in the same case Data gives null
// and Check gives 0.
std::string CheckListBox::Text(int index) const {
  Item* item = ItemAt(index);
  return item ? item->text : std::string();
}

void* CheckListBox::Data(int index) const {
  Item* item = ItemAt(index);
  return item ? item->data : nullptr;
}

int CheckListBox::Check(int index) const {
  Item* item = ItemAt(index);
  return item ? item->check : 0;
}

// An unchanged check costs no repaint, which helps SetAllChecks on a long list. The parent is not
// told from here; Toggle does that.
void CheckListBox::SetCheck(int index, int check) {
  Item* item = ItemAt(index);
  if (!item || item->check == check)
    return;
  item->check = check;
  RECT rc;
  // The background needs no erasing, because Draw fills the item's whole rectangle.
  if (SendMessageA(m_hwnd, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rc)) != LB_ERR)
    InvalidateRect(m_hwnd, &rc, FALSE);
}

void CheckListBox::SetAllChecks(int check) {
  int n = Count();
  for (int i = 0; i < n; ++i)
    SetCheck(i, check);
}

// Flips the check of the current item; false when nothing is selected. Unlike a click or the space
// bar, it sends no kCheckChanged.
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

void CheckListBox::FitWholeRows() {
  if (!m_hwnd)
    return;
  LRESULT itemHeight = SendMessageA(m_hwnd, LB_GETITEMHEIGHT, 0, 0);
  RECT client = {};
  GetClientRect(m_hwnd, &client);
  if (itemHeight <= 0 || client.bottom < itemHeight)
    return;
  int spare = client.bottom % static_cast<int>(itemHeight);
  if (spare == 0)
    return;
  RECT window = {};
  GetWindowRect(m_hwnd, &window);
  SetWindowPos(m_hwnd, nullptr, 0, 0, window.right - window.left,
               window.bottom - window.top - spare, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Must agree with the column that Draw paints, because ListProc tests clicks against it. At an
// item height of 15, Draw makes a box of 13 and a column of 13 + 4 = 17, and this gives 15 + 2 =
// 17.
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

// Makes bytes whose plain comparison follows the user's case-blind order. The first call asks for
// the size and the second fills the key; when no size comes back, the text itself serves as the
// key.
std::string CheckListBox::SortKey(const std::string& text) const {
  int size = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, text.c_str(), -1,
                          nullptr, 0);
  if (size <= 0)
    return text;
  std::string key(static_cast<size_t>(size), '\0');
  LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, text.c_str(), -1,
               reinterpret_cast<LPSTR>(key.data()), size);
  return key;
}

// The place after items with an equal key, in keeping with the stable sort of SetItems: with
// alpha, Beta and Gamma in the list, BETA goes to index 2.
std::size_t CheckListBox::SortedPosition(const std::string& key) const {
  auto at = std::upper_bound(m_items.begin(), m_items.end(), key,
                             [](const std::string& k, const Item* item) { return k < item->key; });
  return static_cast<std::size_t>(at - m_items.begin());
}

// Searches case-blind from the item after `after`, round the end, and looks at `after` itself
// last: with 5 items and after = 2 the order is 3, 4, 0, 1, 2. An `after` outside the list starts
// at 0. Without `exact`, the start of an item's text is enough.
int CheckListBox::Find(int after, const char* text, bool exact) const {
  const int n = static_cast<int>(m_items.size());
  if (!text || n == 0)
    return LB_ERR;
  const int length = lstrlenA(text);
  int start = after < 0 || after >= n ? 0 : after + 1;
  for (int k = 0; k < n; ++k) {
    const Item* item = m_items[static_cast<size_t>((start + k) % n)];
    // The size test keeps a prefix comparison from reading past the end of a shorter item.
    bool match = exact ? SameIgnoringCase(item->text.c_str(), -1, text, -1)
                       : static_cast<int>(item->text.size()) >= length &&
                             SameIgnoringCase(item->text.c_str(), length, text, length);
    if (match)
      return (start + k) % n;
  }
  return LB_ERR;
}

// True means `result` is the answer and the message goes no further; false lets ListProc carry on
// with it. It has to be called from ListProc, because DefSubclassProc works just inside a subclass
// procedure.
bool CheckListBox::VirtualMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  const char* text = reinterpret_cast<const char*>(lp);
  switch (msg) {
    case LB_ADDSTRING: {
      std::string t = text ? text : "";
      result = InsertAt(m_sorted ? SortedPosition(SortKey(t)) : m_items.size(), t, nullptr, 0);
      return true;
    }
    case LB_INSERTSTRING: {
      int index = static_cast<int>(wp);
      // -1 appends. A lower index is refused below, and one beyond the count by InsertAt.
      if (index == -1)
        index = static_cast<int>(m_items.size());
      result =
          index < 0 ? LB_ERR : InsertAt(static_cast<size_t>(index), text ? text : "", nullptr, 0);
      return true;
    }
    case LB_DELETESTRING:
      // wp is unsigned, so this test catches -1 too.
      if (wp >= m_items.size()) {
        result = LB_ERR;
        return true;
      }
      result = DefSubclassProc(m_hwnd, msg, wp, lp);
      // The record goes after the list box has dropped its item; a refusal keeps both.
      if (result != LB_ERR) {
        delete m_items[wp];
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(wp));
      }
      return true;
    case LB_GETTEXT:
    case LB_GETTEXTLEN: {
      Item* item = ItemAt(static_cast<int>(wp));
      if (!item) {
        result = LB_ERR;
      } else {
        // The caller's buffer needs room for the terminator, which the returned length leaves out:
        // "abc" copies 4 bytes and returns 3.
        if (msg == LB_GETTEXT && lp)
          std::memcpy(reinterpret_cast<char*>(lp), item->text.c_str(), item->text.size() + 1);
        result = static_cast<LRESULT>(item->text.size());
      }
      return true;
    }
    case LB_GETITEMDATA: {
      Item* item = ItemAt(static_cast<int>(wp));
      result = item ? reinterpret_cast<LRESULT>(item->data) : LB_ERR;
      return true;
    }
    case LB_SETITEMDATA: {
      if (static_cast<int>(wp) == -1) {
        for (Item* item : m_items)
          item->data = reinterpret_cast<void*>(lp);
        result = TRUE;
        return true;
      }
      Item* item = ItemAt(static_cast<int>(wp));
      if (item)
        item->data = reinterpret_cast<void*>(lp);
      result = item ? TRUE : LB_ERR;
      return true;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      result = Find(static_cast<int>(wp), text, msg == LB_FINDSTRINGEXACT);
      return true;
    case LB_SELECTSTRING:
      result = Find(static_cast<int>(wp), text, false);
      if (result != LB_ERR)
        DefSubclassProc(m_hwnd, LB_SETCURSEL, static_cast<WPARAM>(result), 0);
      return true;
    case WM_CHAR: {
      // A typed letter selects the next item that starts with it, as in a
      // list box with strings.
      if (wp <= ' ' || wp == 0x7F)
        return false;
      // This procedure may get the letter as a wide character.
      char letter[4] = {};
      if (wp < 0x80) {
        letter[0] = static_cast<char>(wp);
      } else {
        // In a Unicode window this is a UTF-16 unit and is turned into the ANSI code page;
        // otherwise it is taken as a byte. The conversion may fill three bytes, so the fourth
        // stays the terminator.
        WCHAR wide = static_cast<WCHAR>(wp);
        if (IsWindowUnicode(m_hwnd))
          WideCharToMultiByte(CP_ACP, 0, &wide, 1, letter, sizeof letter - 1, nullptr, nullptr);
        else
          letter[0] = static_cast<char>(wp);
        if (!letter[0])
          return false;
      }
      int current = static_cast<int>(DefSubclassProc(m_hwnd, LB_GETCURSEL, 0, 0));
      int found = Find(current, letter, false);
      // Find reaches the current item last, so getting it back means that no other item starts
      // with the letter.
      if (found != LB_ERR && found != current) {
        DefSubclassProc(m_hwnd, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
        // LB_SETCURSEL sends no LBN_SELCHANGE by itself, so the parent is told here, as it would
        // be after a selection by the user.
        if (GetWindowLongA(m_hwnd, GWL_STYLE) & LBS_NOTIFY)
          SendMessageA(m_parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(m_hwnd), LBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(m_hwnd));
      }
      result = 0;
      return true;
    }
    default:
      return false;
  }
}

// Frees every record; the list box's items go next (LB_RESETCONTENT, or the
// window's end), so their raw data is not rewritten one message at a time.
void CheckListBox::FreeAll() {
  for (Item* item : m_items)
    delete item;
  m_items.clear();
}

// The user's way to change a check, by click or space bar. The parent hears of it after the
// change, so its handler reads the new state from Check.
void CheckListBox::Toggle(int index) {
  if (!ItemAt(index))
    return;
  SetCheck(index, Check(index) ? 0 : 1);
  SendMessageA(m_parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(m_hwnd), kCheckChanged),
               reinterpret_cast<LPARAM>(m_hwnd));
}

// Takes the row height from the font: at least 11 pixels, plus 2, so a 13-pixel font gives 15. The
// list's font is selected for the measuring, as a fresh DC holds the system font, and is taken out
// before the DC is released.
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
  // No item: an empty list box that has the focus still shows its focus rectangle.
  if (dis.itemID == static_cast<UINT>(-1)) {
    if (dis.itemState & ODS_FOCUS)
      DrawFocusRect(dc, &rc);
    return;
  }
  const Item* item = ItemAt(static_cast<int>(dis.itemID));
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
  const std::string& label = item ? item->text : std::string();
  int oldMode = SetBkMode(dc, TRANSPARENT);
  // Grey wins over the selection's text colour when the window is disabled.
  COLORREF oldColour = SetTextColor(dc, GetSysColor(!IsWindowEnabled(m_hwnd) ? COLOR_GRAYTEXT
                                                    : selected               ? COLOR_HIGHLIGHTTEXT
                                                                             : COLOR_WINDOWTEXT));
  RECT textInner = text;
  textInner.left += 2;
  // DT_NOPREFIX shows an ampersand in the text as it is, instead of underlining the next letter.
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
  LRESULT result = 0;
  // Messages that VirtualMessage leaves alone, such as LB_RESETCONTENT, mouse clicks and the two
  // private messages, go on to the switch below.
  if (self->m_noData && self->VirtualMessage(msg, wp, lp, result))
    return result;
  switch (msg) {
    case kSetRawData:
      return DefSubclassProc(hwnd, LB_SETITEMDATA, wp, lp);
    case kRawInsert:
      return DefSubclassProc(hwnd, LB_INSERTSTRING, wp, 0);
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      // The list box picks the place, by its own order if it sorts, and the record goes in at the
      // index it reports; that keeps m_items parallel to the items.
      LRESULT index = DefSubclassProc(hwnd, msg, wp, lp);
      if (index >= 0 && static_cast<size_t>(index) <= self->m_items.size()) {
        Item* item = new Item;
        // The text as an ANSI caller reads it (this procedure may get it
        // converted to another character set).
        LRESULT len = SendMessageA(hwnd, LB_GETTEXTLEN, index, 0);
        if (len > 0) {
          item->text.assign(static_cast<size_t>(len) + 1, '\0');
          SendMessageA(hwnd, LB_GETTEXT, index, reinterpret_cast<LPARAM>(item->text.data()));
          // LB_GETTEXTLEN may report more than the text's real length, so the string is cut at its
          // terminator.
          item->text.resize(std::strlen(item->text.c_str()));
        }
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
      // LB_ITEMFROMPOINT names the nearest item even for a point below the last one, so the item's
      // rectangle is tested as well.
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
      // The list box still gets the press, so focus and selection move to the item before its
      // check flips.
      if (msg == WM_LBUTTONDOWN)
        r = DefSubclassProc(hwnd, msg, wp, lp);
      self->Toggle(index);
      return r;
    }
    case WM_KEYDOWN:
      // The key is used up here even when nothing is selected.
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
      // Draw picks grey or normal colours by the window's state, so a change of state needs a
      // repaint.
      InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case WM_SETFONT: {
      // The list box takes the new font first, because UpdateItemHeight asks for it with
      // WM_GETFONT.
      LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
      self->UpdateItemHeight();
      return r;
    }
    // The window's last message. The object lets go of both windows, so that the parent keeps no
    // pointer to it, and the cleared handles make a later Detach do nothing.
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
    // Draw requests for other controls pass on, for instance to the ParentProc of another
    // CheckListBox on the same parent.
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
