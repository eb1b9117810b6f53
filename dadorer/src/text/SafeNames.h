// Working folders and file names as a project holds them become paths that
// the library writes, deletes and changes. Whoever wrote them (a server, or
// anyone who edited a project file by hand) is not trusted to have kept them
// inside a working folder: each is checked before a working file is touched.
#pragma once

#include <string>
#include <string_view>

namespace dadorer::workspace {

// Why `name` cannot be a working file's name (empty when it can): a path or
// an absolute name, "." or "..", a drive or stream colon, a control
// character or NUL, a character no Windows file name may hold, a reserved
// device name (CON, NUL, COM1, LPT1, ... with or without an extension), or
// text that is not UTF-8. The server refuses such names by the same rules.
std::string WhyNotAFileName(std::string_view name);

// Why `folder` cannot be a working folder (empty when it can): not a full
// path, a "." or ".." step, a control character or NUL, a colon other than
// the drive's, or a step that is a reserved device name.
std::string WhyNotAWorkingFolder(std::string_view folder);
// The same on whichever system the folder's clients run: a full path of
// Windows or of the other systems is taken (a project made on one is read
// on the other).
std::string WhyNotAWorkingFolderAnywhere(std::string_view folder);

// The name as a message may show it: control characters as "?".
std::string ShownName(std::string_view name);

// `folder` + `name`, once both are checked; ScmException (invalid
// argument) naming the file otherwise, before anything is written.
std::string SafeWorkingPath(const std::string& folder, const std::string& name);

}  // namespace dadorer::workspace
