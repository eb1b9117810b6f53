// Two texts side by side: kept lines on one row, and each run of changed
// lines paired up row by row, the shorter side padded with empty rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct DiffRow {
  int leftNumber = 0;  // 1-based line of the old text; 0 on a padding row
  std::string left;
  int rightNumber = 0;  // 1-based line of the new text; 0 on a padding row
  std::string right;
  // ' ' the same on both sides, '-' only in the old text, '+' only in the
  // new text, '~' changed (a different line on each side).
  char mark = ' ';
};

std::vector<DiffRow> SideBySide(std::string_view oldText, std::string_view newText);
// How many rows differ (marks other than ' ').
size_t ChangedRowCount(const std::vector<DiffRow>& rows);
