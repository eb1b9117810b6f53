// Resource ids of the log on dialogs.
#pragma once

#define IDD_LOG_ON               106
#define IDC_LOGON_USER_NAME      1026
#define IDC_LOGON_PASSWORD_LABEL 1100
#define IDC_LOGON_PASSWORD       1003
#ifndef ID_HELP
#define ID_HELP 57670
#endif

#define IDS_LOG_ON_CAPTION 61561
#define IDS_NOT_A_MEMBER   61663
