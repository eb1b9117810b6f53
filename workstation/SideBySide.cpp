#include "SideBySide.h"

#include <algorithm>

#include "delta/LineDiff.h"

namespace {

std::string Shown(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  std::string text(line);
  // Tabs as blanks, so that a list view's cell shows the indentation.
  std::string out;
  for (char c : text)
    out += c == '\t' ? std::string("    ") : std::string(1, c);
  return out;
}

}  // namespace

std::vector<DiffRow> SideBySide(std::string_view oldText, std::string_view newText) {
  using namespace dadorer::delta;
  std::vector<std::string_view> a = SplitLines(oldText), b = SplitLines(newText);
  LineDiffResult diff = DiffLines(a, b);
  std::vector<DiffRow> rows;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && !diff.removed[i] && !diff.added[j]) {
      rows.push_back(
          {static_cast<int>(i + 1), Shown(a[i]), static_cast<int>(j + 1), Shown(b[j]), ' '});
      ++i, ++j;
      continue;
    }
    size_t r = i, s = j;
    while (r < a.size() && diff.removed[r])
      ++r;
    while (s < b.size() && diff.added[s])
      ++s;
    if (r == i && s == j) {
      // Kept lines never run out on one side only; guard against a result
      // that says otherwise rather than loop.
      if (i < a.size())
        r = i + 1;
      else
        s = j + 1;
    }
    size_t n = std::max(r - i, s - j);
    for (size_t k = 0; k < n; ++k) {
      DiffRow row;
      bool left = i + k < r, right = j + k < s;
      if (left) {
        row.leftNumber = static_cast<int>(i + k + 1);
        row.left = Shown(a[i + k]);
      }
      if (right) {
        row.rightNumber = static_cast<int>(j + k + 1);
        row.right = Shown(b[j + k]);
      }
      row.mark = left && right ? '~' : left ? '-' : '+';
      rows.push_back(std::move(row));
    }
    i = r, j = s;
  }
  return rows;
}

size_t ChangedRowCount(const std::vector<DiffRow>& rows) {
  size_t n = 0;
  for (const DiffRow& row : rows)
    n += row.mark != ' ';
  return n;
}
