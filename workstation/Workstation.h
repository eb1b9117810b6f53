// Shared ids and the few operations of the workstation program.
#pragma once

#define IDR_WORKSTATION_MENU 100
#define IDM_OPEN_PROJECT     1001
#define IDM_REFRESH          1002
#define IDM_EXIT             1003
#define IDC_PROJECT_VIEW     2001

#ifndef RC_INVOKED
#include <string>
#include <vector>

// The title every workstation window begins with; the IDE integration finds
// a running workstation by it.
extern const char* const kWorkstationTitle;

// The project locator given on the command line: all that follows the
// program's own name (quoted or not) and the blanks after it, unchanged.
std::string LocatorFromCommandLine(const char* commandLine);

// The lines that describe the project a locator names: its subprojects with
// their working folders and their files with the lock holders; or why it
// cannot be shown.
std::vector<std::string> DescribeProject(const std::string& locator);
#endif
