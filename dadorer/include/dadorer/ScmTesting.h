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

#include <cstdint>

namespace dadorer::testing {

// How much older than the moment a working file was hashed its time stamps
// must be before the kept hash is trusted (nanoseconds; a negative value
// restores the default, 2.1 s). Tests that count operations set 0, so that
// the path taken does not depend on how fast the machine runs them.
void SetTimestampTickNs(std::int64_t ns);

}  // namespace dadorer::testing

#include <functional>

namespace dadorer::testing {

// Runs `step` once, the next time a check-in or a change set's commit is about
// to go to the project, after the caller's own looks at its files: a test's
// way to let another user act between a program's look and its change. An
// empty function removes a step not yet run.
void RunBeforeNextChange(std::function<void()> step);

}  // namespace dadorer::testing
