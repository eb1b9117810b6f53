// The question a check-out asks before it writes outside the folder the
// user works on the project in (see ScmDadorer::SetHomeFolder).
#pragma once

#include <string>

class ScmDadorer;
class ScmNotify;

namespace dadorer::api {

// Whether the working file `path` may be written in `folder`: inside the
// home folder or an allowed folder; else the user is asked (a Yes is kept).
// False when the user said No; ScmException (access denied) when `notify`
// may not ask.
bool ConfirmWriteFolder(ScmDadorer* project, ScmNotify* notify, const std::string& folder,
                        const std::string& path);

}  // namespace dadorer::api
