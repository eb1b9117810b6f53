// The machine-wide key through which the IDE integration finds the
// workstation: HKEY_LOCAL_MACHINE\SOFTWARE\Tallowin\Corvid Workstation\2.1,
// value "Path", the folder of Corvid.Exe.
#pragma once

#include <windows.h>

#include <string>

// The key below the machine's root that holds "Path".
extern const char* const kWorkstationKeyPath;

// Writes "Path" = `folder` under `root` (HKEY_LOCAL_MACHINE in use; a test
// passes a key of its own). Returns whether it was written; `message` then
// says what was done, else why not (a user without the right is told that
// registering needs an administrator).
bool RegisterWorkstation(HKEY root, const std::string& folder, std::string& message);
// Removes "Path" and the key when nothing else is left in it. A key that is
// not there counts as removed.
bool UnregisterWorkstation(HKEY root, std::string& message);

// Why registering (or unregistering) failed with the system's error `code`:
// a user without the right is told that it needs an administrator.
std::string RegistrationFailureText(bool registering, LONG code);

// The folder of the running program, without a trailing backslash.
std::string ProgramFolder();
