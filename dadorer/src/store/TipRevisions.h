// The newest revision of every live file of one subproject, read in one
// query: what a file list shows as each file's last check-in, without a
// read of each file's whole history.
#pragma once

#include <cstdint>
#include <vector>

#include "store/Repository.h"

namespace dadorer::sql {
class Db;
}

namespace dadorer::tips {

// In a project file (inside the caller's read, if any).
std::vector<RevisionRecord> ReadTipRevisions(sql::Db& db, std::int64_t subprojectId);

// Through any repository, a history read per file: for repositories (an
// older server) that offer nothing better.
std::vector<RevisionRecord> ReadTipRevisionsPerFile(Repository& repo, std::int64_t subprojectId);

}  // namespace dadorer::tips
