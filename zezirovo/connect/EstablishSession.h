// The end of every opening route: log the user on to the new project
// (silently from the credential cache when possible, else through Log On),
// and only then replace the session's project with it, bind the IDE project
// to it and remember the locator, the user and the password.
#pragma once

#include "projectlib/ProjectLibrary.h"

// `dadorer` (owned from now on; none: the attempt failed) becomes the
// session's project, or is deleted when nobody logs on; the previous project
// then stays open. `created`: the project was just made and its creator is
// logged on already. PendingServerDadorer is always cleared.
void EstablishSession(ScmDadorer* dadorer, bool created);
