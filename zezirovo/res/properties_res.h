// Resource ids of the user property sheet.
#pragma once

// Ids of the user page, its controls and the sheet's caption. 1026 and 1003 also serve the log on
// dialog in connect_res.h, without conflict, since each dialog looks up its own controls.
#define IDD_USER_PAGE              138
#define IDC_USERPP_NAME_LABEL      1113
#define IDC_USERPP_NAME            1026
#define IDC_USERPP_FULL_NAME_LABEL 1114
#define IDC_USERPP_FULL_NAME       1002
#define IDC_USERPP_PASSWORD_LABEL  1101
#define IDC_USERPP_PASSWORD        1003
#define IDC_USERPP_CONFIRM_LABEL   1102
#define IDC_USERPP_CONFIRM         1004
#define IDC_USERPP_ADMINISTRATOR   1040
#define IDC_USERPP_FORCE_CHANGE    1041

#define IDS_NEW_USER 61593
