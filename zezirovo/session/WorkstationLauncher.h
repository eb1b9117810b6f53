// Brings up the Corvid workstation: the running one comes to the front,
// otherwise the installed one is started on the last opened project.
#pragma once

#include <windows.h>

#include <string>

// True when a top-level window whose title begins with the workstation title
// was found and brought to the front.
bool ActivateRunningWorkstation();
// The workstation's folder from the machine's registry, lower case, ending in
// a backslash, in its short form; empty text after telling the user.
std::string WorkstationFolder();
// The short (8.3) form of a folder path, or the path itself.
std::string ShortPathOf(const std::string& path);
// The command line that starts the workstation from `folder` on `locator`.
std::string WorkstationCommandLine(const std::string& folder, const std::string& locator);
// Starts the workstation or brings it to the front; messages are owned by
// `owner` (the IDE's main window).
void LaunchWorkstation(HWND owner);
