// Listing the projects on a server, on a worker thread, while a progress
// window with Cancel is shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "projectlib/ProjectLibrary.h"
#include "session/Globals.h"

// The process-wide server project list (ServerDadorerVector
// ServerDadorerList) and the listing's error text (std::string
// ListingErrorText) are declared in session/Globals.h, in the library's
// start-up order; the flags ListingFailed and ListingDone in
// fileops/ProgressWindow.h. All of them are used under SessionLock.

// Fills ServerDadorerList with the projects on the server that `connection`
// reaches and returns true; or returns false with the list empty after an
// error (which has been shown: "Server Error. %s", or the broken-connection
// text) or after the user's Cancel (nothing shown). Runs on the
// user-interface thread, which must not hold SessionLock; the host's
// windows stay responsive while it waits. One listing at a time: a listing
// waits for a cancelled listing's worker to end before it starts, and a call
// made while another listing of this thread waits (from a message handled
// during the wait) returns false at once and changes nothing.
bool ListDadorersOnServer(const ScmServerConnection& connection);
