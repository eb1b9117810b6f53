// The engine's own consistency check of a local project, for tests and tools.
#pragma once

#include <string>
#include <vector>

namespace dadorer {

struct VerifyReport {
  bool ok = true;
  std::vector<std::string> problems;  // one line per problem found
};

// Runs PRAGMA integrity_check and checks that every revision's content is
// readable and matches its stored hash, that every tip and lock is whole
// (a lock names an existing user; the file's tip is its newest revision) and
// every audit entry is complete. Never throws; a project that cannot be
// opened is reported as a problem.
VerifyReport VerifyProject(const std::string& projectFilePath);

}  // namespace dadorer
