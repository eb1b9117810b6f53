/*
 * Each method copies one value between a dialog control and the caller's variable, and the
 * direction fixed at construction picks the branch. Loading writes the variable to the control and
 * reports no bad values. Storing reads the control, and a rejected value goes through Fail, whose
 * exception skips the assignment that would follow. The radio, combo box and list box methods
 * return without touching the variable when the control does not exist.
 */
#include "framework/DataExchange.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "framework/Dialog.h"
#include "framework/Resources.h"

namespace fw {

HWND DataExchange::Item(int id) const {
  return m_dialog.GetItem(id);
}

// Does not return when storing: the integer methods assign right after their checks and rely on
// the throw to keep a rejected value out. When loading it returns normally.
void DataExchange::Fail(int id, const std::string& message) {
  if (!m_save)
    return;
  m_dialog.FailValidation(id, message);
  throw Failed{};
}

void DataExchange::Text(int id, std::string& value) {
  if (m_save)
    value = m_dialog.GetItemText(id);
  else
    m_dialog.SetItemText(id, value);
}

namespace {
// A decimal integer with optional sign and surrounding blanks, nothing else.
bool ParseInt(const std::string& text, int& value) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t')
    ++begin;
  if (!*begin)
    return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  long long parsed = std::strtoll(begin, &end, 10);
  // Parsing in 64 bits lets 2147483648 be read whole and then refused as above INT_MAX; longer
  // numbers that overflow even that give ERANGE.
  if (end == begin || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
    return false;
  while (*end == ' ' || *end == '\t')
    ++end;
  // "12 " passes, while "12a" stops at the "a" and fails.
  if (*end)
    return false;
  value = static_cast<int>(parsed);
  return true;
}
}  // namespace

void DataExchange::Text(int id, int& value) {
  if (!m_save) {
    m_dialog.SetItemText(id, FormatString("%d", value));
    return;
  }
  int parsed = 0;
  if (!ParseInt(m_dialog.GetItemText(id), parsed))
    Fail(id, "Please enter an integer.");
  value = parsed;
}

void DataExchange::Range(int id, int value, int min, int max) {
  if (m_save && (value < min || value > max))
    Fail(id, FormatString("Please enter an integer between %d and %d.", min, max));
}

// The caller's variable changes only after both checks: with limits 1 to 100, "150" parses, Range
// throws and the old value stays.
void DataExchange::Int(int id, int& value, int min, int max) {
  if (!m_save) {
    Text(id, value);
    return;
  }
  int parsed = 0;
  if (!ParseInt(m_dialog.GetItemText(id), parsed))
    Fail(id, FormatString("Please enter an integer between %d and %d.", min, max));
  Range(id, parsed, min, max);
  value = parsed;
}

void DataExchange::MaxChars(int id, const std::string& value, size_t maxChars) {
  if (!m_save) {
    // Let the edit control itself refuse longer input.
    if (HWND item = Item(id))
      SendMessageA(item, EM_LIMITTEXT, maxChars, 0);
    return;
  }
  // Still needed beside the edit control's limit, which restricts typing but not text set by the
  // program.
  if (value.size() > maxChars)
    Fail(id,
         FormatString("Please enter no more than %u characters.", static_cast<unsigned>(maxChars)));
}

void DataExchange::Check(int id, int& value) {
  if (m_save)
    value = static_cast<int>(m_dialog.CheckState(id));
  else
    m_dialog.SetCheckState(id, static_cast<UINT>(value));
}

void DataExchange::Check(int id, bool& value) {
  if (m_save)
    value = m_dialog.IsItemChecked(id);
  else
    m_dialog.CheckItem(id, value);
}

void DataExchange::Radio(int firstId, int& index) {
  HWND button = Item(firstId);
  if (!button)
    return;
  if (m_save)
    index = -1;
  // Counts radio buttons only: in a group of radio, label, radio, the last has index 1. The loop
  // tests WS_GROUP after moving on, because the first button normally carries that style itself.
  int position = 0;
  // The group runs from the first button to the control before the next
  // one that starts a group of its own.
  do {
    if (SendMessageA(button, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
      if (m_save) {
        if (SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED)
          index = position;
      } else {
        SendMessageA(button, BM_SETCHECK, position == index ? BST_CHECKED : BST_UNCHECKED, 0);
      }
      ++position;
    }
    button = GetWindow(button, GW_HWNDNEXT);
  } while (button && !(GetWindowLongA(button, GWL_STYLE) & WS_GROUP));
}

namespace {
// The text of item index of a list box or of a combo box's list.
std::string ItemText(HWND control, UINT lengthMsg, UINT textMsg, LRESULT index) {
  LRESULT length = SendMessageA(control, lengthMsg, static_cast<WPARAM>(index), 0);
  // Covers both an empty item and the error result, which is negative.
  if (length <= 0)
    return std::string();
  // The extra byte holds the terminating null that the message writes; the resize below drops it.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  LRESULT got = SendMessageA(control, textMsg, static_cast<WPARAM>(index),
                             reinterpret_cast<LPARAM>(text.data()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}
bool ComboHasEdit(HWND combo) {
  // The combo box kinds are values of a two-bit field, not separate flags: CBS_DROPDOWNLIST is 3,
  // which contains the bits of both others.
  return (GetWindowLongA(combo, GWL_STYLE) & 3) != CBS_DROPDOWNLIST;
}
}  // namespace

void DataExchange::ComboString(int id, std::string& value) {
  HWND combo = Item(id);
  if (!combo)
    return;
  if (m_save) {
    if (ComboHasEdit(combo)) {
      value = m_dialog.GetItemText(id);
    } else {
      LRESULT selected = SendMessageA(combo, CB_GETCURSEL, 0, 0);
      value = selected == CB_ERR ? std::string()
                                 : ItemText(combo, CB_GETLBTEXTLEN, CB_GETLBTEXT, selected);
    }
    return;
  }
  // Starting at -1 searches the whole list. The match ignores case, so "abc" can select "ABC", and
  // storing then returns "ABC".
  LRESULT found = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(value.c_str()));
  SendMessageA(combo, CB_SETCURSEL,
               found == CB_ERR ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(found), 0);
  // Comes after the selection is cleared, since clearing it also empties the edit field.
  if (found == CB_ERR && ComboHasEdit(combo))
    SetWindowTextA(combo, value.c_str());
}

void DataExchange::ComboIndex(int id, int& index) {
  HWND combo = Item(id);
  if (!combo)
    return;
  // CB_ERR is -1, so "no selection" needs no conversion in either direction.
  if (m_save)
    index = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
  else
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DataExchange::ListString(int id, std::string& value) {
  HWND list = Item(id);
  if (!list)
    return;
  if (m_save) {
    LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
    value =
        selected == LB_ERR ? std::string() : ItemText(list, LB_GETTEXTLEN, LB_GETTEXT, selected);
    return;
  }
  LRESULT found = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(value.c_str()));
  // A value not in the list leaves nothing selected, and storing then yields an empty string.
  SendMessageA(list, LB_SETCURSEL,
               found == LB_ERR ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(found), 0);
}

void DataExchange::ListIndex(int id, int& index) {
  HWND list = Item(id);
  if (!list)
    return;
  if (m_save)
    index = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
  else
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

}  // namespace fw
