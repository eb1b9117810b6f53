// A list box with a check box in front of every item.
//
// The list box itself comes from a dialog template and must be owner-drawn
// with fixed-height items, either with strings (LBS_OWNERDRAWFIXED |
// LBS_HASSTRINGS; add LBS_SORT for items kept in the list box's own
// case-blind order) or without data (LBS_OWNERDRAWFIXED | LBS_NODATA): then
// the texts, data and checks live here only, the list box keeps a count and
// draws what is visible, and a list of thousands is filled with one message.
// To every reader a no-data box still answers as a list box with strings
// (LB_GETTEXT, LB_GETTEXTLEN, LB_GETITEMDATA, LB_SETITEMDATA, LB_FINDSTRING,
// LB_FINDSTRINGEXACT, LB_SELECTSTRING, LB_ADDSTRING and LB_INSERTSTRING with
// a text, a typed letter that selects the next item starting with it).
// Attach() subclasses the list box and its parent, so the owner draws
// nothing itself. Item data set through LB_SETITEMDATA/LB_GETITEMDATA (or
// the members below) stays the caller's; the check lives beside it.
//
// Clicking the check box or pressing the space bar toggles the check and
// sends the parent WM_COMMAND with the notification code kCheckChanged.
// A double click elsewhere on an item reaches the parent as LBN_DBLCLK.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace fw {

class CheckListBox {
 public:
  // Notification code sent in WM_COMMAND when the user toggles a check.
  static constexpr WORD kCheckChanged = 40;

  CheckListBox() = default;
  ~CheckListBox();
  CheckListBox(const CheckListBox&) = delete;
  CheckListBox& operator=(const CheckListBox&) = delete;

  // Takes over the list box (a control of a dialog that is already
  // created). False when the window is not an owner-drawn list box.
  // sorted: a no-data list box keeps its items in the case-blind order a
  // sorted list box with strings keeps (such a box cannot have LBS_SORT);
  // a list box with strings follows its own style.
  bool Attach(HWND listBox, bool sorted = false);
  // Gives the list box back; its items and checks stay until it goes.
  void Detach();
  HWND Handle() const { return m_hwnd; }

  // Adds an item; returns its index in the list box's order, or -1.
  int AddItem(const std::string& text, void* data, int check = 0);
  struct NewItem {
    std::string text;
    void* data = nullptr;
    int check = 0;
  };
  // Replaces every item with `items` (kept in the list box's order), without
  // painting until the list is whole.
  void SetItems(std::vector<NewItem> items);
  void Clear();
  int Count() const;
  std::string Text(int index) const;
  void* Data(int index) const;
  int Check(int index) const;
  void SetCheck(int index, int check);
  // Sets every item's check (Select All / Unselect All).
  void SetAllChecks(int check);
  // Gives the list box's current selection the opposite of its check;
  // false when nothing is selected.
  bool ToggleSelected();
  void SetHorizontalExtent(int pixels);
  // Cuts the list box's height down to a whole number of rows (its scroll
  // bars as they are now), so that no row at the bottom stands half hidden
  // behind the horizontal scroll bar. Call it once the scroll bars show.
  void FitWholeRows();

  // Width in pixels of the check box column of one item.
  int CheckAreaWidth() const;

 private:
  struct Item;
  static LRESULT CALLBACK ListProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  static LRESULT CALLBACK ParentProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  Item* ItemAt(int index) const;
  // Where a text goes among the items of a sorted list, after its equals.
  std::size_t SortedPosition(const std::string& key) const;
  std::string SortKey(const std::string& text) const;
  // The answers of a no-data list box to what reads or changes its items as
  // one with strings would; false when `msg` is not one of those.
  bool VirtualMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
  int Find(int after, const char* text, bool exact) const;
  int InsertAt(std::size_t index, const std::string& text, void* data, int check);
  void FreeAll();
  void Toggle(int index);
  void Draw(const DRAWITEMSTRUCT& dis);
  void UpdateItemHeight();

  HWND m_hwnd = nullptr;
  HWND m_parent = nullptr;
  bool m_noData = false;  // the list box keeps only the count
  bool m_sorted = false;  // this object places the items in order
  // The records in the list box's order, kept beside the list box's own item
  // data so that reading a check or a record sends no message: a message to
  // a subclassed window is far from free (under Wine each one costs window
  // property lookups in the server), and a large list is read whole.
  std::vector<Item*> m_items;
};

}  // namespace fw
