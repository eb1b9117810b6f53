// The subproject that a check-in makes for a new file whose folder no
// subproject has as its working folder.
#pragma once

#include <string>

#include "projectlib/ProjectLibrary.h"

class Session;

// Adds a subproject for the folder of `filePath` (a full path) to the
// session's project, as a child of the subproject of the nearest folder
// above it (the root subproject when there is none), named after the folder
// and made unique among its siblings with a number ("src", "src1", "src2",
// ...). The new subproject goes into the session's folder cache. Returns it,
// or none when the project library returns none. Exceptions of the project
// library pass to the caller.
ScmSubproject* AddSubprojectForFolder(Session* session, const std::string& filePath);
