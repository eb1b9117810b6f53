#include "UiDriver.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <exception>
#include <sstream>

namespace ui {

namespace {

// The framework's marks on the dialogs it creates.
const char kTemplateIdProp[] = "Corvid.DialogTemplate";
// Its mere presence counts: Window::Close reads it to choose between ending a modal loop and
// destroying the window.
const char kModelessProp[] = "Corvid.Modeless";
const int kMessageTextId = 0xFFFF;
// Both the period of the driver's timer and the longest sleep between two checks in Driver::Pump.
const UINT kTickMs = 25;

// Asks for the length, reads into a buffer with room for the terminator, then shrinks to what was
// really copied. \"OK\" gives length 2, a buffer of 3 and a result of 2. A null window gives an
// empty string.
std::string WindowText(HWND window) {
  if (!window)
    return std::string();
  int length = GetWindowTextLengthA(window);
  std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
  int got = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

std::string ClassOf(HWND window) {
  char name[256] = "";
  if (window)
    GetClassNameA(window, name, sizeof name);
  return name;
}

// Window class names are not case-sensitive, so \"BUTTON\" and \"Button\" are the same class. A
// null window has an empty class name and matches none of the names used here.
bool SameClass(HWND window, const char* name) {
  return lstrcmpiA(ClassOf(window).c_str(), name) == 0;
}

// Turns a label into the text the user sees: \"&Yes\" becomes \"Yes\" and \"A && B\" becomes \"A &
// B\". For a doubled mark the index skips the second one; a single mark at the end is dropped.
std::string WithoutAmpersands(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&')
        plain += '&', ++i;
      continue;
    }
    plain += text[i];
  }
  return plain;
}

// Check boxes, radio buttons and group boxes share the Button class, so the type bits of the style
// have to tell them apart.
bool IsPushButton(HWND control) {
  if (!SameClass(control, "Button"))
    return false;
  LONG type = GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// Takes a snapshot of the direct children in z-order; grandchildren, such as the edit field of a
// combo box, are not in it.
std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

void DefaultFailure(const std::string& message) {
  ADD_FAILURE() << message;
}

// Declared early because the Window methods report through UI_FAIL, while the definition needs
// Driver::State, which comes further down.
void ReportFailure(const std::string& message);

}  // namespace

// Lets callers stream the message parts. The do-while form makes it one statement, so it can
// follow an if without braces.
#define UI_FAIL(parts)                  \
  do {                                  \
    std::ostringstream failure_text_;   \
    failure_text_ << parts;             \
    ReportFailure(failure_text_.str()); \
  } while (0)

const char* ToString(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None:
      return "no icon";
    case BoxIcon::Stop:
      return "stop icon";
    case BoxIcon::Question:
      return "question icon";
    case BoxIcon::Exclamation:
      return "exclamation icon";
    case BoxIcon::Information:
      return "information icon";
    case BoxIcon::Other:
      return "other icon";
  }
  return "?";
}

// ---------------------------------------------------------------- Window

bool Window::IsOpen() const {
  // A Window holds just a handle and can outlive the real window, so having a handle is not
  // enough.
  return m_hWnd && IsWindow(m_hWnd);
}
std::string Window::ClassName() const {
  return ClassOf(m_hWnd);
}
std::string Window::Caption() const {
  return WindowText(m_hWnd);
}
HWND Window::Owner() const {
  return m_hWnd ? GetWindow(m_hWnd, GW_OWNER) : nullptr;
}

// Zero means that the framework did not set its property, which is how its own dialogs are told
// from system ones.
UINT Window::TemplateId() const {
  return m_hWnd ? static_cast<UINT>(reinterpret_cast<UINT_PTR>(GetPropA(m_hWnd, kTemplateIdProp)))
                : 0;
}

bool Window::IsDialog() const {
  return SameClass(m_hWnd, "#32770");
}

// Message boxes share their window class with other dialogs, so one is recognised by what it lacks
// and has: no framework template id, but a static control with the message text id.
bool Window::IsMessageBox() const {
  if (!IsDialog() || TemplateId() != 0)
    return false;
  HWND text = GetDlgItem(m_hWnd, kMessageTextId);
  return text && SameClass(text, "Static");
}

std::string Window::MessageText() const {
  return IsMessageBox() ? WindowText(GetDlgItem(m_hWnd, kMessageTextId)) : std::string();
}

BoxIcon Window::MessageIcon() const {
  if (!IsMessageBox())
    return BoxIcon::None;
  for (HWND child : Children(m_hWnd)) {
    if (!SameClass(child, "Static") || !IsWindowVisible(child))
      continue;
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
      continue;
    HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
    if (!icon)
      continue;
    struct Known {
      LPCSTR id;
      BoxIcon kind;
    };
    // Icons loaded with a null instance are shared, so the handle in the box equals the one
    // LoadIconA returns and the two can be compared directly.
    const Known known[] = {
        {reinterpret_cast<LPCSTR>(IDI_HAND), BoxIcon::Stop},
        {reinterpret_cast<LPCSTR>(IDI_QUESTION), BoxIcon::Question},
        {reinterpret_cast<LPCSTR>(IDI_EXCLAMATION), BoxIcon::Exclamation},
        {reinterpret_cast<LPCSTR>(IDI_ASTERISK), BoxIcon::Information},
    };
    for (const Known& k : known)
      if (icon == LoadIconA(nullptr, k.id))
        return k.kind;
    // The first visible icon decides, even when it is none of the four known ones.
    return BoxIcon::Other;
  }
  return BoxIcon::None;
}

std::vector<int> Window::ButtonIds() const {
  std::vector<int> ids;
  if (!m_hWnd)
    return ids;
  for (HWND child : Children(m_hWnd))
    if (IsPushButton(child) && IsWindowVisible(child))
      ids.push_back(GetDlgCtrlID(child));
  return ids;
}

std::vector<std::string> Window::ButtonTexts() const {
  std::vector<std::string> texts;
  if (!m_hWnd)
    return texts;
  for (HWND child : Children(m_hWnd))
    if (IsPushButton(child) && IsWindowVisible(child))
      texts.push_back(WithoutAmpersands(WindowText(child)));
  return texts;
}

std::string Window::Describe() const {
  if (!m_hWnd)
    return "(no window)";
  std::string text = "window of class \"" + ClassName() + "\" captioned \"" + Caption() + "\"";
  if (UINT id = TemplateId())
    text += " from template " + std::to_string(id);
  if (IsMessageBox())
    text += std::string(", a message box (") + ToString(MessageIcon()) + ") saying \"" +
            MessageText() + "\"";
  return text;
}

HWND Window::Item(int id) const {
  return m_hWnd ? GetDlgItem(m_hWnd, id) : nullptr;
}

// The common gate for actions: a user could not operate a missing, hidden or disabled control, so
// that is reported as a failure. Callers just return on null, as the message has already been
// given.
HWND Window::RequireItem(int id, const char* action) const {
  HWND item = Item(id);
  if (!item) {
    UI_FAIL("cannot " << action << " control " << id << ": it does not exist in " << Describe());
    return nullptr;
  }
  if (!IsWindowVisible(item) || !IsWindowEnabled(item)) {
    UI_FAIL("cannot " << action << " control " << id << " (\"" << WindowText(item) << "\"): it is "
                      << (IsWindowVisible(item) ? "disabled" : "hidden") << " in " << Describe());
    return nullptr;
  }
  return item;
}

std::string Window::Text(int id) const {
  return WindowText(Item(id));
}

bool Window::Enabled(int id) const {
  HWND item = Item(id);
  return item && IsWindowEnabled(item);
}

bool Window::Visible(int id) const {
  HWND item = Item(id);
  return item && IsWindowVisible(item);
}

UINT Window::CheckState(int id) const {
  HWND item = Item(id);
  // A missing control reads as unchecked and reports nothing, like the other queries; only actions
  // go through RequireItem.
  return item ? static_cast<UINT>(SendMessageA(item, BM_GETCHECK, 0, 0)) : BST_UNCHECKED;
}

// Climbs from the focused window to the direct child of this one. With the focus in the edit field
// of combo box 1007, the first step reaches the combo box, whose parent is the dialog, and 1007 is
// returned. Focus outside this window gives 0.
int Window::FocusedId() const {
  HWND focus = GetFocus();
  if (!focus || !m_hWnd)
    return 0;
  // The edit field of a combo box counts as the combo box.
  for (HWND w = focus; w && w != m_hWnd; w = GetParent(w))
    if (GetParent(w) == m_hWnd)
      return GetDlgCtrlID(w);
  return 0;
}

int Window::DefaultButton() const {
  if (!m_hWnd)
    return 0;
  // The button drawn as the default is the one Enter presses. A system
  // message box marks only that button (it never sets DM_SETDEFID), so the
  // style is read first.
  for (HWND child : Children(m_hWnd)) {
    if (SameClass(child, "Button") && IsWindowVisible(child) &&
        (GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      return GetDlgCtrlID(child);
  }
  LRESULT answer = SendMessageA(m_hWnd, DM_GETDEFID, 0, 0);
  return HIWORD(answer) == DC_HASDEFID ? LOWORD(answer) : 0;
}

namespace {
bool IsCombo(HWND control) {
  return SameClass(control, "ComboBox") || SameClass(control, "ComboBoxEx32");
}

std::string ItemText(HWND control, bool combo, LRESULT index) {
  LRESULT length =
      SendMessageA(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  // Covers an empty item as well as the negative error value, which must not be used as a size.
  if (length <= 0)
    return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  LRESULT got = SendMessageA(control, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(index),
                             reinterpret_cast<LPARAM>(text.data()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}
}  // namespace

std::vector<std::string> Window::Items(int id) const {
  std::vector<std::string> items;
  HWND control = Item(id);
  if (!control)
    return items;
  bool combo = IsCombo(control);
  // On an error the count is negative and the loop below does not run.
  LRESULT count = SendMessageA(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i)
    items.push_back(ItemText(control, combo, i));
  return items;
}

int Window::Selection(int id) const {
  HWND control = Item(id);
  if (!control)
    return -1;
  LRESULT selected = SendMessageA(control, IsCombo(control) ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
  // Folds the control's error value and \"nothing selected\" into -1, the same answer as for a
  // missing control.
  return selected < 0 ? -1 : static_cast<int>(selected);
}

std::vector<int> Window::Selections(int id) const {
  std::vector<int> selected;
  HWND control = Item(id);
  if (!control || IsCombo(control))
    return selected;
  // Only lists with multiple selection answer this message. The others return LB_ERR and are read
  // through Selection instead.
  LRESULT count = SendMessageA(control, LB_GETSELCOUNT, 0, 0);
  if (count == LB_ERR) {  // a single-selection list
    int one = Selection(id);
    if (one >= 0)
      selected.push_back(one);
    return selected;
  }
  if (count <= 0)
    return selected;
  std::vector<int> indexes(static_cast<size_t>(count));
  LRESULT got = SendMessageA(control, LB_GETSELITEMS, static_cast<WPARAM>(count),
                             reinterpret_cast<LPARAM>(indexes.data()));
  indexes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return indexes;
}

std::string Window::SelectedText(int id) const {
  HWND control = Item(id);
  int selected = Selection(id);
  // A missing control also gives -1, so ItemText is never called with a null handle.
  return selected < 0 ? std::string() : ItemText(control, IsCombo(control), selected);
}

namespace {
std::string TreeItemText(HWND tree, HTREEITEM item) {
  char text[1024] = "";
  TVITEMA data{};
  data.mask = TVIF_TEXT;
  data.hItem = item;
  data.pszText = text;
  data.cchTextMax = sizeof text;
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data));
  return text;
}
HTREEITEM TreeNext(HWND tree, HTREEITEM item, UINT how) {
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}
// Walks siblings in a loop and children by recursion, so a parent comes before its children:
// \"A\", \"A\\B\", \"A\\B\\C\", \"A\\D\". The item handle stays beside its path so that a match
// can be selected.
void CollectTree(HWND tree, HTREEITEM first, const std::string& prefix,
                 std::vector<std::pair<std::string, HTREEITEM>>& out) {
  for (HTREEITEM item = first; item; item = TreeNext(tree, item, TVGN_NEXT)) {
    std::string path =
        prefix.empty() ? TreeItemText(tree, item) : prefix + "\\" + TreeItemText(tree, item);
    out.emplace_back(path, item);
    CollectTree(tree, TreeNext(tree, item, TVGN_CHILD), path, out);
  }
}
std::vector<std::pair<std::string, HTREEITEM>> TreeItems(HWND tree) {
  std::vector<std::pair<std::string, HTREEITEM>> items;
  if (tree)
    CollectTree(tree, TreeNext(tree, nullptr, TVGN_ROOT), std::string(), items);
  return items;
}
}  // namespace

std::vector<std::string> Window::TreePaths(int id) const {
  std::vector<std::string> paths;
  for (auto& item : TreeItems(Item(id)))
    paths.push_back(item.first);
  return paths;
}

std::string Window::SelectedTreePath(int id) const {
  HWND tree = Item(id);
  if (!tree)
    return std::string();
  // Null when nothing is selected; no collected item has a null handle, so the result is then
  // empty.
  HTREEITEM selected = TreeNext(tree, nullptr, TVGN_CARET);
  for (auto& item : TreeItems(tree))
    if (item.second == selected)
      return item.first;
  return std::string();
}

void Window::SelectTreePath(int id, const std::string& path) {
  HWND tree = RequireItem(id, "select in");
  if (!tree)
    return;
  for (auto& item : TreeItems(tree)) {
    // The whole path has to match exactly; if two siblings have the same text, the first one is
    // taken.
    if (item.first == path) {
      SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tree), TRUE);
      SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item.second));
      return;
    }
  }
  UI_FAIL("tree " << id << " has no item \"" << path << "\" in " << Describe());
}

void Window::Type(int id, const std::string& text) {
  HWND item = RequireItem(id, "type into");
  if (!item)
    return;
  // Moves the focus through the dialog manager, which also keeps the default button up to date;
  // plain SetFocus would not. With TRUE as the last argument, the other one is a window handle.
  SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item), TRUE);
  // WM_SETTEXT on an edit control sends EN_CHANGE to the parent, like typing.
  SendMessageA(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Window::Click(int id) {
  HWND item = RequireItem(id, "click");
  if (!item)
    return;
  // BM_CLICK presses and releases the button: it takes the focus (as a
  // mouse click does) and the parent gets BN_CLICKED synchronously. A modal
  // window opened by the click is handled from inside this call.
  SendMessageA(item, BM_CLICK, 0, 0);
}

void Window::PressEnter() {
  if (!IsOpen()) {
    UI_FAIL("cannot press Enter: no window");
    return;
  }
  HWND focus = GetFocus();
  HWND target = focus && (focus == m_hWnd || IsChild(m_hWnd, focus)) ? focus : m_hWnd;
  // Posted, not sent: a dialog sees keys only through its loop's
  // IsDialogMessage, as it does when the user types them.
  PostMessageA(target, WM_KEYDOWN, VK_RETURN, 0x001C0001);
  PostMessageA(target, WM_KEYUP, VK_RETURN, 0xC01C0001);
}

// Finds the button by its visible text, so \"Apply\" matches \"&Apply\", then clicks by id. That
// sends it through RequireItem, which refuses a disabled button. Check boxes and radio buttons
// match too.
void Window::ClickButton(const std::string& text) {
  if (!m_hWnd) {
    UI_FAIL("cannot click \"" << text << "\": no window");
    return;
  }
  for (HWND child : Children(m_hWnd)) {
    if (SameClass(child, "Button") && IsWindowVisible(child) &&
        WithoutAmpersands(WindowText(child)) == text) {
      Click(GetDlgCtrlID(child));
      return;
    }
  }
  UI_FAIL("no visible button \"" << text << "\" in " << Describe());
}

// Works by clicking, not by setting the state, so the parent gets its notifications. The
// indeterminate state counts as not checked: asking for false leaves such a box alone.
void Window::Check(int id, bool checked) {
  HWND item = RequireItem(id, "check");
  if (!item)
    return;
  // An auto check box cycles through its states; a three-state one needs
  // up to two clicks. Anything else ends after three clicks at most.
  for (int i = 0; i < 3 && (SendMessageA(item, BM_GETCHECK, 0, 0) == BST_CHECKED) != checked; ++i)
    SendMessageA(item, BM_CLICK, 0, 0);
  // A radio button asked to become unchecked ends here, since clicking it does not clear it.
  if ((SendMessageA(item, BM_GETCHECK, 0, 0) == BST_CHECKED) != checked)
    UI_FAIL("control " << id << " did not become " << (checked ? "checked" : "unchecked") << " in "
                       << Describe());
}

void Window::Select(int id, int index) {
  HWND item = RequireItem(id, "select in");
  if (!item)
    return;
  bool combo = IsCombo(item);
  LRESULT count = SendMessageA(item, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  // The error value -1 for a count also lands here, because every index that is not negative is at
  // least that large.
  if (index < 0 || index >= count) {
    UI_FAIL("cannot select item " << index << " of control " << id << ": it has " << count
                                  << " items");
    return;
  }
  SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item), TRUE);
  if (combo) {
    // Setting the selection by message does not notify the parent, so the notification a user's
    // choice would cause is sent by hand afterwards.
    SendMessageA(item, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(item));
  } else {
    LONG style = GetWindowLongA(item, GWL_STYLE);
    if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
      // Index -1 addresses all items: the old selection is cleared first so that exactly one item
      // remains selected, as after a plain click.
      SendMessageA(item, LB_SETSEL, FALSE, -1);
      SendMessageA(item, LB_SETSEL, TRUE, index);
      SendMessageA(item, LB_SETCARETINDEX, static_cast<WPARAM>(index), FALSE);
    } else {
      SendMessageA(item, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    // A list box without this style would not tell its parent about a user's selection either.
    if (style & LBS_NOTIFY)
      SendMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(item));
  }
}

void Window::Select(int id, const std::string& text) {
  std::vector<std::string> items = Items(id);
  // Exact comparison. Among items with equal text the first is chosen; the others can be reached
  // only by index.
  auto found = std::find(items.begin(), items.end(), text);
  if (found == items.end()) {
    UI_FAIL("control " << id << " has no item \"" << text << "\" in " << Describe());
    return;
  }
  Select(id, static_cast<int>(found - items.begin()));
}

// A modal dialog has to end through EndDialog so that its loop returns result to the caller.
// Modeless dialogs and other windows have no such loop; they are destroyed and result is not used.
void Window::Close(INT_PTR result) {
  if (!IsOpen())
    return;
  if (IsDialog() && !GetPropA(m_hWnd, kModelessProp))
    EndDialog(m_hWnd, result);
  else
    DestroyWindow(m_hWnd);
}

// Controls of a property page are children of the page, not of the sheet, so ids have to be looked
// up in the Window returned here.
Window Window::CurrentPage() const {
  return Window(m_hWnd ? reinterpret_cast<HWND>(SendMessageA(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0))
                       : nullptr);
}

int Window::PageCount() const {
  HWND tabs =
      m_hWnd ? reinterpret_cast<HWND>(SendMessageA(m_hWnd, PSM_GETTABCONTROL, 0, 0)) : nullptr;
  // Without a tab control the count is 0, and SelectPage then refuses every index.
  return tabs ? static_cast<int>(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0)) : 0;
}

void Window::SelectPage(int index) {
  int count = PageCount();
  if (index < 0 || index >= count) {
    UI_FAIL("cannot select page " << index << " of " << Describe() << ": it has " << count
                                  << " pages");
    return;
  }
  // The sheet asks the page in front to let go (PSN_KILLACTIVE) first, as for a tab click.
  SendMessageA(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
}

bool Window::SaveBitmap(const std::string& path) const {
  if (!IsOpen())
    return false;
  RECT rect;
  GetWindowRect(m_hWnd, &rect);
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0)
    return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // What the screen shows: the window and its controls painted now.
  RedrawWindow(m_hWnd, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // Some controls finish painting from their own messages (and a window of
  // another thread or process paints when its loop comes round, after this
  // call has returned): the picture waits for the window's thread to answer,
  // and a moment for the paint that follows, or it shows controls not drawn
  // yet.
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(m_hWnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer);
  DWORD until = GetTickCount() + 250;
  MSG msg;
  while (static_cast<LONG>(until - GetTickCount()) > 0) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  SendMessageTimeoutA(m_hWnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer);
  GdiFlush();
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) & ~3u);
  std::vector<unsigned char> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
            reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out)
    return false;
  bool ok = std::fwrite(&file, sizeof file, 1, out) == 1 &&
            std::fwrite(&info, sizeof info, 1, out) == 1 &&
            std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
  return std::fclose(out) == 0 && ok;
}

// ---------------------------------------------------------------- Match

Match Match::Caption(const std::string& text) {
  Match m;
  m.caption = text;
  return m;
}

Match Match::Template(UINT id) {
  Match m;
  m.templateId = id;
  return m;
}

Match Match::Class(const std::string& name) {
  Match m;
  m.className = name;
  return m;
}

Match Match::Box(const std::string& text) {
  Match m;
  m.messageBox = 1;
  m.textContains = text;
  return m;
}

// Each criterion with a neutral value is skipped and the rest must all hold. The caption has to be
// equal, while the message text only has to contain the given part. For messageBox, 1 demands a
// box, 0 rules one out and other values do not care.
bool Match::Matches(const Window& window) const {
  if (!caption.empty() && window.Caption() != caption)
    return false;
  if (templateId != 0 && window.TemplateId() != templateId)
    return false;
  if (!className.empty() && lstrcmpiA(window.ClassName().c_str(), className.c_str()) != 0)
    return false;
  if (messageBox == 1 && !window.IsMessageBox())
    return false;
  if (messageBox == 0 && window.IsMessageBox())
    return false;
  if (!textContains.empty() && window.MessageText().find(textContains) == std::string::npos)
    return false;
  // Other stands for \"any icon\" here, so an unrecognised icon cannot be asked for. None demands
  // that no icon is found, which is also true of windows that are not message boxes.
  if (icon != BoxIcon::Other && window.MessageIcon() != icon)
    return false;
  return true;
}

std::string Match::Describe() const {
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (messageBox == 1)
    add("a message box");
  if (messageBox == 0)
    add("not a message box");
  if (templateId)
    add("template " + std::to_string(templateId));
  if (!className.empty())
    add("class \"" + className + "\"");
  if (!caption.empty())
    add("caption \"" + caption + "\"");
  if (!textContains.empty())
    add("text containing \"" + textContains + "\"");
  if (icon != BoxIcon::Other)
    add(ToString(icon));
  return text.empty() ? "any window" : text;
}

// ---------------------------------------------------------------- Driver

struct Driver::State {
  // A window starts as New. A match leads through Handling to Handled, Claimed or Gone, while a
  // claim goes straight to Claimed. An unexpected or overdue window becomes Closing. Only Handled
  // and Closing are timed; a Claimed window may stay as long as it likes.
  enum class Seen { New, Handling, Handled, Claimed, Closing, Gone };
  struct Record {
    HWND window;
    Seen state;
    DWORD since;  // when the state began
    // Taken when the window is first seen, because failures are often reported when it can no
    // longer be asked.
    std::string description;
  };
  struct Expectation {
    Match match;
    Handler handler;
    bool claim = false;        // WaitFor: take the window without a handler
    bool mayStayOpen = false;  // the code under test closes the window
    bool repeat = false;       // Allow: matches any number of windows, none required
    // Claims have their own timeout in WaitFor and allowed windows need not come, so neither
    // counts as missing.
    bool Required() const { return !claim && !repeat; }
  };

  DWORD threadId = GetCurrentThreadId();
  HHOOK hook = nullptr;
  UINT_PTR timer = 0;
  // appearMs limits the quiet time until a required window counts as missing, and closeMs the time
  // a handled one may take to disappear.
  DWORD appearMs = 10000, closeMs = 10000;
  // The appear timeout counts from here. It starts afresh when an expectation is queued, a window
  // is noticed or a handler has finished.
  DWORD lastProgress = GetTickCount();
  DWORD lastTick = GetTickCount();
  std::deque<Expectation> expectations;
  // A deque keeps references to its elements valid when a nested tick appends, and ForceClose
  // holds such a reference while it closes a window.
  std::deque<Record> records;  // every window seen; never shrinks while ticking
  std::vector<HWND> ignored;
  std::vector<HWND> activated;  // from the hook, looked at on the next tick
  FailureSink sink = DefaultFailure;
  State* previous = nullptr;  // the driver this one stands in front of
  bool watchdog = false;      // only ends windows open far too long
  int failures = 0;
  int tickDepth = 0;
  // The way Tick hands a claimed window to the WaitFor call that is pumping messages.
  HWND lastClaimed = nullptr;

  void Fail(const std::string& message) {
    ++failures;
    sink(message);
  }
  // Records marked Gone do not count: the system may reuse a handle value, and the later window
  // has to be treated as new.
  bool Known(HWND window) const {
    if (std::find(ignored.begin(), ignored.end(), window) != ignored.end())
      return true;
    for (const Record& r : records)
      if (r.window == window && r.state != Seen::Gone)
        return true;
    return false;
  }
  void Tick();
  void Notice(HWND window, DWORD now);
  void ForceClose(Record& record, DWORD now);
};

namespace {
// Hook, timer and window enumeration all belong to one thread, so each thread has its own chain of
// drivers.
thread_local Driver::State* t_driver = nullptr;

// Goes through the innermost driver so that its sink and its count see the failures of Window
// methods as well; with no driver it goes straight to the test framework.
void ReportFailure(const std::string& message) {
  if (t_driver)
    t_driver->Fail(message);
  else
    DefaultFailure(message);
}

// Only takes notes, since a window may still be in the middle of its activation here; handlers run
// from a later tick. With stacked drivers each installed hook calls this in turn, always for the
// innermost state, and Notice drops the repeats.
LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam) {
  Driver::State* state = t_driver;
  if (state && code >= 0) {
    HWND window = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_ACTIVATE) {
      state->activated.push_back(window);
    } else if (code == HCBT_DESTROYWND) {
      for (Driver::State::Record& r : state->records)
        if (r.window == window)
          r.state = Driver::State::Seen::Gone;
      // Once the window is destroyed its handle may be used again, and the new window must not be
      // ignored by mistake.
      state->ignored.erase(std::remove(state->ignored.begin(), state->ignored.end(), window),
                           state->ignored.end());
    }
  }
  // The result of the chain is passed on unchanged, because a nonzero value would forbid the
  // activation or destruction.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK TimerProc(HWND, UINT, UINT_PTR timer, DWORD) {
  // Only the innermost driver's timer counts: an outer one (the watchdog)
  // rests while a test's own driver lives, and a killed timer's last
  // message does nothing.
  Driver::State* state = t_driver;
  if (state && state->timer == timer)
    state->Tick();
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// A window that is still hidden is turned down but not recorded, so later ticks look at it again
// and pick it up once it is shown.
bool Considered(HWND window) {
  if (!IsWindow(window) || !IsWindowVisible(window))
    return false;
  if (GetWindowLongA(window, GWL_STYLE) & WS_CHILD)
    return false;
  // The drop-down list of a combo box and tool tips are parts of other windows.
  std::string name = ClassOf(window);
  return lstrcmpiA(name.c_str(), "ComboLBox") != 0 &&
         lstrcmpiA(name.c_str(), "tooltips_class32") != 0;
}
}  // namespace

// Ticks offer all windows of the thread again and again; the Known test makes sure that a living
// window is recorded once.
void Driver::State::Notice(HWND window, DWORD now) {
  if (!Considered(window) || Known(window))
    return;
  Window w(window);
  records.push_back(Record{window, Seen::New, now, w.Describe()});
  lastProgress = now;
}

// Closes in two stages. The first call ends the dialog as if cancelled and restarts the clock; if
// the window is still there after closeMs, Tick calls again and the Closing state leads to
// destruction.
void Driver::State::ForceClose(Record& record, DWORD now) {
  Window w(record.window);
  if (record.state == Seen::Closing) {
    // EndDialog did not end it (no modal loop of its own): destroy it.
    DestroyWindow(record.window);
  } else {
    w.Close(IDCANCEL);
  }
  record.state = Seen::Closing;
  record.since = now;
}

void Driver::State::Tick() {
  // Times are compared by unsigned subtraction, which stays right when the tick counter wraps
  // around to zero.
  DWORD now = GetTickCount();
  // A long gap between ticks means the thread was busy outside any message
  // loop: that time does not count against windows that are yet to appear.
  if (now - lastTick > 500)
    lastProgress = now;
  lastTick = now;
  ++tickDepth;

  std::vector<HWND> windows;
  // Empties the hook's list before any work is done, so activations caused by a handler go to the
  // next or a nested tick. The enumeration then adds windows that were never activated.
  windows.swap(activated);
  EnumThreadWindows(threadId, CollectWindow, reinterpret_cast<LPARAM>(&windows));
  for (HWND window : windows)
    Notice(window, now);

  // Records may be added by nested ticks while a handler runs: walk by index.
  for (size_t i = 0; i < records.size(); ++i) {
    // The hook marks windows for the innermost driver only, so one destroyed while another driver
    // was in front is discovered here.
    if (records[i].state != Seen::Gone && !IsWindow(records[i].window))
      records[i].state = Seen::Gone;
    Seen state = records[i].state;
    // The watchdog matches nothing: it treats a new window as already handled, which starts its
    // closeMs clock.
    if (state == Seen::New && watchdog) {
      records[i].state = Seen::Handled;
      records[i].since = now;
    } else if (state == Seen::New) {
      Window window(records[i].window);
      // One-time expectations first; windows that are merely allowed last.
      auto found = std::find_if(
          expectations.begin(), expectations.end(),
          [&window](const Expectation& e) { return !e.repeat && e.match.Matches(window); });
      if (found == expectations.end())
        found = std::find_if(
            expectations.begin(), expectations.end(),
            [&window](const Expectation& e) { return e.repeat && e.match.Matches(window); });
      if (found == expectations.end()) {
        Fail("unexpected " + records[i].description + "; it was closed");
        ForceClose(records[i], now);
        continue;
      }
      // Taken out of the list before the handler runs. The handler may queue expectations or cause
      // nested ticks, which would invalidate found, and a one-time expectation must not match a
      // second window meanwhile.
      Expectation expectation = found->repeat ? *found : std::move(*found);
      if (!expectation.repeat)
        expectations.erase(found);
      if (expectation.claim) {
        // From now on the window belongs to the caller of WaitFor, so it is ignored and no longer
        // timed.
        records[i].state = Seen::Claimed;
        lastClaimed = records[i].window;
        ignored.push_back(records[i].window);
        continue;
      }
      // Set before the handler is called because ticks can nest. If the handler clicks a button
      // that opens a box, the box's own loop runs Tick again; that tick skips this record, handles
      // the box and returns here.
      records[i].state = Seen::Handling;
      records[i].since = now;
      // An exception must not leave through the timer callback into system code, so it becomes a
      // test failure.
      try {
        if (expectation.handler)
          expectation.handler(window);
      } catch (const std::exception& e) {
        Fail("the handler for " + records[i].description + " threw: " + e.what());
      } catch (...) {
        Fail("the handler for " + records[i].description + " threw");
      }
      // The handler may have taken long, and that time must not count against the windows still to
      // come.
      now = GetTickCount();
      lastProgress = now;
      // If the window was destroyed meanwhile or a nested tick began to close it, the record
      // already says so and is kept.
      if (records[i].state == Seen::Handling) {
        // An answered dialog usually still exists at this point, since its modal loop destroys it
        // only after control returns there. It becomes Handled and has closeMs to vanish, unless
        // it was allowed to stay.
        bool open = IsWindow(records[i].window) != FALSE;
        records[i].state = !open                     ? Seen::Gone
                           : expectation.mayStayOpen ? Seen::Claimed
                                                     : Seen::Handled;
        records[i].since = now;
      }
    } else if ((state == Seen::Handled || state == Seen::Closing) &&
               now - records[i].since > closeMs) {
      // A record already in Closing has had its failure reported, so it adds none and goes
      // straight to the harder way of closing.
      if (state == Seen::Handled && watchdog)
        Fail(records[i].description + " stayed open for " + std::to_string(closeMs / 1000) +
             " s with no ui::Driver expecting it; it was closed");
      else if (state == Seen::Handled)
        Fail(records[i].description + " stayed open after its handler; it was closed");
      ForceClose(records[i], now);
    }
  }

  // Expectations that nothing met while the thread waited in a message loop.
  bool waiting = std::any_of(expectations.begin(), expectations.end(),
                             [](const Expectation& e) { return e.Required(); });
  // Each missing window is reported once and its expectation removed, so the next tick does not
  // repeat it. Claims and allowed windows stay queued.
  if (waiting && now - lastProgress > appearMs) {
    for (const Expectation& e : expectations)
      if (e.Required())
        Fail("expected window (" + e.match.Describe() + ") did not appear");
    expectations.erase(std::remove_if(expectations.begin(), expectations.end(),
                                      [](const Expectation& e) { return e.Required(); }),
                       expectations.end());
    lastProgress = now;
    // The thread waits in some window's loop: end the innermost one we know.
    for (size_t i = records.size(); i-- > 0;) {
      // The search runs backwards because the newest window most likely owns the innermost loop.
      // Ending it lets the blocked call return, so the test can go on and fail instead of hanging.
      if (records[i].state == Seen::Handled || records[i].state == Seen::Handling) {
        ForceClose(records[i], now);
        break;
      }
    }
  }
  --tickDepth;
}

Driver::Driver() : m_state(std::make_unique<State>()) {
  m_state->previous = t_driver;
  // Has to come before the hook and timer are installed, since their callbacks and UI_FAIL find
  // the driver through this pointer.
  t_driver = m_state.get();
  // Whatever is on screen already belongs to the test.
  EnumThreadWindows(m_state->threadId, CollectWindow, reinterpret_cast<LPARAM>(&m_state->ignored));
  m_state->hook = SetWindowsHookExA(WH_CBT, CbtHook, nullptr, m_state->threadId);
  // Without a window the system picks the timer id; TimerProc compares it to tell this driver's
  // ticks from those of others.
  m_state->timer = SetTimer(nullptr, 0, kTickMs, TimerProc);
  if (!m_state->hook || !m_state->timer)
    UI_FAIL("the dialog driver could not install its hook and timer");
}

Driver::~Driver() {
  // The watchdog has no expectations to verify and leaves windows that are still open alone.
  if (!m_state->watchdog) {
    Verify();
    // Windows handled or being closed that are still there would outlive the test.
    for (State::Record& r : m_state->records) {
      if ((r.state == State::Seen::Handled || r.state == State::Seen::Closing) &&
          IsWindow(r.window)) {
        m_state->Fail(r.description + " was still open at the end of the test; it was destroyed");
        DestroyWindow(r.window);
      }
    }
  }
  if (m_state->timer)
    KillTimer(nullptr, m_state->timer);
  if (m_state->hook)
    UnhookWindowsHookEx(m_state->hook);
  if (t_driver == m_state.get()) {
    t_driver = m_state->previous;
    // What is open now was this driver's business (or the test's): the
    // outer driver takes it as already there.
    if (t_driver)
      EnumThreadWindows(t_driver->threadId, CollectWindow,
                        reinterpret_cast<LPARAM>(&t_driver->ignored));
  } else {
    // Ended out of order (a driver made later still lives): leave the chain.
    for (State* d = t_driver; d; d = d->previous) {
      // Example: A was made before B but ends first. B still points back to A, so it is relinked
      // to A's predecessor; otherwise B would later make a destroyed state current.
      if (d->previous == m_state.get()) {
        d->previous = m_state->previous;
        break;
      }
    }
  }
}

// The flag can be set after construction because ticks come only from a message loop, and none
// runs in between.
std::unique_ptr<Driver> Driver::Watchdog(DWORD limitMs) {
  std::unique_ptr<Driver> driver(new Driver());
  driver->m_state->watchdog = true;
  driver->m_state->closeMs = limitMs;
  return driver;
}

void Driver::SetTimeouts(DWORD appearMs, DWORD closeMs) {
  m_state->appearMs = appearMs;
  m_state->closeMs = closeMs;
}

// When several one-time expectations match the same window, the one queued first gets it.
Driver& Driver::Expect(const Match& match, Handler handler) {
  m_state->expectations.push_back(State::Expectation{match, std::move(handler)});
  m_state->lastProgress = GetTickCount();
  return *this;
}

// Still required to appear, but the window may remain after the handler without being timed or
// closed.
Driver& Driver::ExpectOpen(const Match& match, Handler handler) {
  State::Expectation e{match, std::move(handler)};
  e.mayStayOpen = true;
  m_state->expectations.push_back(std::move(e));
  m_state->lastProgress = GetTickCount();
  return *this;
}

// Stays queued for any number of windows and is tried only when no one-time expectation matches.
// The appear clock is left alone, because nothing is being waited for.
Driver& Driver::Allow(const Match& match, Handler handler) {
  State::Expectation e{match, std::move(handler)};
  e.mayStayOpen = true;
  e.repeat = true;
  m_state->expectations.push_back(std::move(e));
  return *this;
}

Driver& Driver::ExpectMessageBox(const std::string& textContains, int answer) {
  return Expect(Match::Box(textContains), [answer](Window& w) { w.Answer(answer); });
}

void Driver::Ignore(HWND window) {
  if (window)
    m_state->ignored.push_back(window);
}

// The condition is tested before the time, so even a timeout of 0 gives it one chance. Dispatching
// the messages is also what makes the driver's own timer tick.
bool Driver::Pump(const std::function<bool()>& done, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    if (done())
      return true;
    if (GetTickCount() - start > timeoutMs)
      return false;
    // The sleep is bounded so that a condition that changes without any message is still noticed.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kTickMs, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The quit message is posted again because it is meant for an outer loop; swallowing it
        // would keep that loop running.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return done();
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

// Queues a claim and pumps until Tick stores a window for it. The claim is last in the list, so an
// earlier expectation that matches the same window wins.
Window Driver::WaitFor(const Match& match, DWORD timeoutMs) {
  State& s = *m_state;
  s.lastClaimed = nullptr;
  State::Expectation claim{match, nullptr};
  claim.claim = true;
  s.expectations.push_back(std::move(claim));
  bool found = Pump([&s] { return s.lastClaimed != nullptr; }, timeoutMs);
  HWND window = s.lastClaimed;
  s.lastClaimed = nullptr;
  if (!found) {
    // A claim left behind would silently take a later window that fits it.
    s.expectations.erase(std::remove_if(s.expectations.begin(), s.expectations.end(),
                                        [](const State::Expectation& e) { return e.claim; }),
                         s.expectations.end());
    s.Fail("expected window (" + match.Describe() + ") did not appear");
    return Window();
  }
  return Window(window);
}

// Reported expectations are removed, so calling this in a test and again from the destructor does
// not report the same window twice.
void Driver::Verify() {
  auto& list = m_state->expectations;
  for (const State::Expectation& e : list)
    if (e.Required())
      m_state->Fail("expected window (" + e.match.Describe() + ") did not appear");
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const State::Expectation& e) { return e.Required(); }),
             list.end());
}

bool Driver::AllMet() const {
  return std::none_of(m_state->expectations.begin(), m_state->expectations.end(),
                      [](const State::Expectation& e) { return e.Required(); });
}

void Driver::SetFailureSink(FailureSink sink) {
  // An empty sink puts back the default one, which fails the current test.
  m_state->sink = sink ? std::move(sink) : DefaultFailure;
}

int Driver::FailureCount() const {
  // Counted in Fail itself, so failures sent to a custom sink are included.
  return m_state->failures;
}

namespace {
// Every test of an executable that uses the driver runs under a watchdog:
// a window left open for a long time with no driver expecting it (a test
// that forgot its driver, a dialog shown after the driver ended) is closed
// and the test fails, so that a modal loop can never hang the run.
class WatchdogListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    // Created before the test body runs, so drivers made in the test stack on top of it and it
    // acts only when none of them is alive.
    m_watchdog = Driver::Watchdog(kWatchdogMs);
  }
  void OnTestEnd(const ::testing::TestInfo&) override { m_watchdog.reset(); }

 private:
  static constexpr DWORD kWatchdogMs = 60000;
  std::unique_ptr<Driver> m_watchdog;
};

// Initialising this constant registers the listener before main runs, so linking this code in is
// enough. The listener list takes ownership of the object, and the value itself is never read.
[[maybe_unused]] const bool kWatchdogInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener);
  return true;
}();
}  // namespace

}  // namespace ui
