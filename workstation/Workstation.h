// Shared ids and the few operations of the workstation program.
#pragma once

#define IDR_WORKSTATION_MENU 100
#define IDM_OPEN_PROJECT     1001
#define IDM_REFRESH          1002
#define IDM_EXIT             1003
#define IDM_HELP             1004
#define IDM_ABOUT            1005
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

// "/register" and "/unregister" (with "/quiet": no message, only the exit
// code) in place of a project locator.
enum class RegistrationAction { None, Register, Unregister };
struct WorkstationSwitches {
  RegistrationAction action = RegistrationAction::None;
  bool quiet = false;
  std::string unknown;  // a word after the switch that is none of these
};
WorkstationSwitches SwitchesFromCommandLine(const std::string& rest);

// The registry value the IDE integration reads; both views. A Windows error
// code (ERROR_ACCESS_DENIED without an administrator's rights).
long WriteWorkstationPath(const std::string& folder);
long RemoveWorkstationPath();
// What the user is told of the outcome.
std::string RegistrationMessage(RegistrationAction action, long error, const std::string& folder);
#endif
