// Unified diffs ("diff -u") of two texts, on the engine's own line diff.
#pragma once

#include <string>

namespace corvid {

// The hunks of a unified diff of `oldText` against `newText` with
// `context` lines around each change, headed by "--- oldName" and
// "+++ newName"; empty when the texts are equal.
std::string UnifiedDiff(const std::string& oldText, const std::string& newText,
                        const std::string& oldName, const std::string& newName, int context = 3);

}  // namespace corvid
