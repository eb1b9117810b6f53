/*
 * Turns two texts into a unified diff. The line diff's marks are first laid out as one list of
 * kept, removed and added lines; that list is then cut into hunks, each printed with its header.
 * The file header is written with the first hunk, so equal texts give an empty string.
 */
#include "UnifiedDiff.h"

#include <string_view>
#include <vector>

#include "delta/LineDiff.h"

namespace corvid {

namespace {

// Both positions are stored for every kind, so the first entry of a hunk gives its starting line
// on either side.
struct Op {
  char kind;  // ' ', '-', '+'
  std::size_t oldIndex, newIndex;
};

void AppendLine(std::string& out, char kind, std::string_view line) {
  out += kind;
  out.append(line);
  if (line.empty() || line.back() != '\n')
    out += "\n\\ No newline at end of file\n";
}

// `start` counts from zero, the output from one, and a count of one is left out: (4, 3) gives
// "5,3", (4, 1) gives "5" and (4, 0) gives "4,0".
std::string Range(std::size_t start, std::size_t count) {
  // A hunk of no lines names the line before it.
  std::string s = std::to_string(count ? start + 1 : start);
  if (count != 1)
    s += "," + std::to_string(count);
  return s;
}

}  // namespace

std::string UnifiedDiff(const std::string& oldText, const std::string& newText,
                        const std::string& oldName, const std::string& newName, int context) {
  using dadorer::delta::SplitLines;
  std::vector<std::string_view> a = SplitLines(oldText), b = SplitLines(newText);
  dadorer::delta::LineDiffResult d = dadorer::delta::DiffLines(a, b);
  // The edit script in order: removals of the old side before the additions
  // that replace them.
  std::vector<Op> ops;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && d.removed[i]) {
      ops.push_back({'-', i++, j});
    } else if (j < b.size() && d.added[j]) {
      ops.push_back({'+', i, j++});
    } else {
      ops.push_back({' ', i++, j++});
    }
  }
  std::string out;
  std::size_t n = ops.size(), k = 0;
  const std::size_t ctx = static_cast<std::size_t>(context);
  while (k < n) {
    while (k < n && ops[k].kind == ' ')
      ++k;
    if (k == n)
      break;
    // Clamped because the subtraction is unsigned and would wrap near the start of the text.
    std::size_t start = k >= ctx ? k - ctx : 0;
    std::size_t end = k;  // one past the last change of the hunk
    std::size_t scan = k;
    while (scan < n) {
      if (ops[scan].kind != ' ') {
        end = scan + 1;
        ++scan;
        continue;
      }
      std::size_t run = scan;
      while (run < n && ops[run].kind == ' ')
        ++run;
      // Changes share a hunk when their context would touch or overlap. With a context of 3, six
      // unchanged lines between them are kept in one hunk, while seven split it.
      if (run == n || run - scan > 2 * ctx)
        break;
      scan = run;
    }
    std::size_t stop = std::min(n, end + ctx);
    std::size_t oldCount = 0, newCount = 0;
    for (std::size_t q = start; q < stop; ++q) {
      oldCount += ops[q].kind != '+';
      newCount += ops[q].kind != '-';
    }
    if (out.empty())
      out = "--- " + oldName + "\n+++ " + newName + "\n";
    out += "@@ -" + Range(ops[start].oldIndex, oldCount) + " +" +
           Range(ops[start].newIndex, newCount) + " @@\n";
    for (std::size_t q = start; q < stop; ++q) {
      const Op& o = ops[q];
      AppendLine(out, o.kind, o.kind == '+' ? b[o.newIndex] : a[o.oldIndex]);
    }
    // The next hunk cannot overlap this one, because the gap that ended it is longer than both
    // contexts together.
    k = stop;
  }
  return out;
}

}  // namespace corvid
