// A local project: a SQLite database (the project file, *.cvp) and its vault
// folder <folder>/<base name>.VLT/ holding the revision store.
#pragma once

#include <memory>
#include <string>

#include "store/Repository.h"

namespace dadorer {

// Opens an existing project file. Throws kScmErrNotAProject for a file that
// is not a project (or is damaged), kScmErrNewerSchema for one written by a
// newer version, kScmErrIo when it cannot be read.
std::unique_ptr<Repository> OpenLocalRepository(const std::string& projectFilePath);

// Creates a project file (which must not exist) and its vault folder, with
// the root subproject and the first user, an administrator. On failure
// nothing is left behind.
std::unique_ptr<Repository> CreateLocalRepository(const std::string& projectFilePath,
                                                  const ProjectRecord& project,
                                                  const std::string& userName,
                                                  const std::string& password);

// The vault folder of a project file: <folder>/<base name>.VLT/
std::string VaultFolderFor(const std::string& projectFilePath);

// The schema version written by this build (PRAGMA user_version).
// 2: small stored revisions are kept in the project file.
// 3: the tip is stored whole and older text revisions are deltas against
//    the next newer one (a delta's base may be newer than the delta).
// 4: change sets (each revision names its set), removals and labels of the
//    project.
constexpr int kSchemaVersion = 4;

}  // namespace dadorer
