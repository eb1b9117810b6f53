// Settings for tests only. Nothing here is for a shipped program.
#pragma once

namespace dadorer::testing {

// The PBKDF2 iteration count given to password hashes made from now on in
// this process (0 restores the default, 600,000). Hashes keep their own
// count, so projects made with a low count still verify afterwards.
void SetPasswordHashIterations(unsigned iterations);
unsigned PasswordHashIterations();

// Whether the library's start-up (cryptography and the database engine) has
// run in this process; it runs at the first use of the library.
bool EngineStarted();

}  // namespace dadorer::testing

#include <string>

namespace dadorer::testing {

// The folder of the workspace record (the state of working folders kept
// between runs, per user and machine) for projects opened from now on in this
// process; empty restores the default (the user's local application data on
// Windows, $XDG_STATE_HOME or ~/.local/state elsewhere).
void SetWorkspaceRecordFolder(const std::string& folder);
std::string WorkspaceRecordFolder();

}  // namespace dadorer::testing
