// Line diff behind the text deltas: which lines of the old text were removed
// and which lines of the new text were added, as a shortest edit script
// (Myers' O(ND) algorithm in linear space) with a bound on the effort spent
// on heavily changed inputs, where a valid but longer script is returned.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace dadorer::delta {

// Splits text into lines; every line keeps its "\n", the last may lack it.
std::vector<std::string_view> SplitLines(std::string_view text);

struct LineDiffResult {
  std::vector<char> removed;  // one per old line: 1 when it is not kept
  std::vector<char> added;    // one per new line: 1 when it is new
};

// The kept lines of both sides, in order, are equal.
LineDiffResult DiffLines(const std::vector<std::string_view>& oldLines,
                         const std::vector<std::string_view>& newLines);

}  // namespace dadorer::delta
