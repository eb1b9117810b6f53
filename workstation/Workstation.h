// Shared ids and the few operations of the workstation program.
#pragma once

#define IDR_WORKSTATION_MENU 100
#define IDM_OPEN_PROJECT     1001
#define IDM_REFRESH          1002
#define IDM_EXIT             1003
#define IDM_HELP             1004
#define IDM_ABOUT            1005
#define IDM_OPEN_SERVER      1006
#define IDM_CHECK_IN         1010
#define IDM_CHECK_OUT        1011
#define IDM_LOCK             1012
#define IDM_UNLOCK           1013
#define IDM_REMOVE           1014
#define IDM_BREAK_LOCK       1015
#define IDM_HISTORY          1016
#define IDM_FILTER_ALL       1020
#define IDM_FILTER_CHANGED   1021
#define IDM_FILTER_LOCKED    1022
#define IDM_SHOW_BELOW       1023
#define IDM_USERS            1030
#define IDM_AUDIT            1031
#define IDM_SETS_LABELS      1032
#define IDC_PROJECT_VIEW     2001
#define IDC_SUBPROJECT_TREE  2002
#define IDC_FILE_LIST        2003
#define IDC_STATUS           2004

// Dialogs of the workstation (their own range, apart from the library's).
#define IDD_WS_TEXT        700
#define IDD_WS_CHECKOUT    701
#define IDD_WS_HISTORY     702
#define IDD_WS_DIFF        703
#define IDD_WS_USERS       704
#define IDD_WS_NEW_USER    705
#define IDD_WS_AUDIT       706
#define IDD_WS_SERVER_OPEN 707
#define IDD_WS_SETS        708
#define IDD_WS_SET_FILES   709

#define IDC_WS_PROMPT          7001
#define IDC_WS_TEXT            7002
#define IDC_WS_TIP             7010
#define IDC_WS_BY_LABEL        7011
#define IDC_WS_BY_DATE         7012
#define IDC_WS_LABEL           7013
#define IDC_WS_DATE            7014
#define IDC_WS_BY_SET          7015
#define IDC_WS_SET             7016
#define IDC_WS_REVISIONS       7020
#define IDC_WS_DIFF            7021
#define IDC_WS_RESTORE         7022
#define IDC_WS_DIFF_LINES      7030
#define IDC_WS_DIFF_TITLE      7031
#define IDC_WS_USER_LIST       7040
#define IDC_WS_ADD_USER        7041
#define IDC_WS_RESET_PASSWORD  7042
#define IDC_WS_TOGGLE_ADMIN    7043
#define IDC_WS_USER_NAME       7050
#define IDC_WS_USER_PASSWORD   7051
#define IDC_WS_USER_ADMIN      7052
#define IDC_WS_AUDIT_LIST      7060
#define IDC_WS_AUDIT_FILTER    7061
#define IDC_WS_SERVERS         7070
#define IDC_WS_SERVER_PROJECT  7071
#define IDC_WS_SET_LIST        7080
#define IDC_WS_LABEL_LIST      7081
#define IDC_WS_MAKE_LABEL      7082
#define IDC_WS_CHECK_OUT_LABEL 7083
#define IDC_WS_OPEN_SET        7084
#define IDC_WS_SET_FILES       7090
#define IDC_WS_SET_SUMMARY     7091

#ifndef RC_INVOKED
#include <windows.h>

#include <string>
#include <vector>

// The title every workstation window begins with; the IDE integration finds
// a running workstation by it.
extern const char* const kWorkstationTitle;
// The window class of the main window (the single-instance rule looks for it).
extern const char* const kWorkstationClass;

// The project locator given on the command line: all that follows the
// program's own name (quoted or not) and the blanks after it, unchanged.
std::string LocatorFromCommandLine(const char* commandLine);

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

// The folder of the running program, ending in a backslash.
std::string ProgramFolder();
// The guide (zezirovo.chm beside the program) at its page on the workstation.
void ShowWorkstationHelp(HWND window);
#endif
