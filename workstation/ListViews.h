// Small helpers over the system's list view, for the workstation's lists.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

namespace lv {

// Report view with full-row selection; columns given as title and width.
void Setup(HWND list, const std::vector<std::pair<const char*, int>>& columns);
// Adds a row of texts; returns its index. `param` goes with the row.
int AddRow(HWND list, const std::vector<std::string>& texts, LPARAM param = 0);
std::string Text(HWND list, int row, int column);
std::vector<int> Selected(HWND list);
void Select(HWND list, int row, bool selected = true);
LPARAM Param(HWND list, int row);
// Answers LVN_GETDISPINFO of an owner-data list from a function of row and column.
template <typename Fn>
void AnswerDispInfo(NMHDR* header, Fn&& text) {
  auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
  if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0)
    return;
  std::string value = text(info->item.iItem, info->item.iSubItem);
  lstrcpynA(info->item.pszText, value.c_str(), info->item.cchTextMax);
}

}  // namespace lv
