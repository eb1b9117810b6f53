// The IDE project's identity: the folder and name that the binding key and
// the opening flow are built from, derived from the project file's full path.
#pragma once

#include <string>

struct IdeHost;

// The path up to, not including, its last backslash; empty without one.
std::string DadorerFolderOf(const std::string& projectFile);
// The path behind its last backslash (all of it without one), less a final
// ".DPR" in any case; any other extension stays.
std::string DadorerNameOf(const std::string& projectFile);

// Asks the host for the project file (once for the folder, once for the
// name, as the IDE answers each question afresh) and remembers both in
// DadorerFolder and DadorerName.
void RememberIdeProjectIdentity(IdeHost* host);
