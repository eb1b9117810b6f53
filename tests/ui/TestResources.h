// Ids of the driver tests' own dialog template and strings.
#pragma once

#define IDD_SETTINGS     200
#define IDD_NOTES        201
#define IDD_TREE         202
#define IDD_PAGE_GENERAL 203
#define IDD_PAGE_LIMITS  204
#define IDC_NAME         1001
#define IDC_COUNT        1002
#define IDC_LOCKED       1003
#define IDC_MODE_LOCAL   1004
#define IDC_MODE_SERVER  1005
#define IDC_MODE_MIRROR  1006
#define IDC_KIND         1007
#define IDC_USERS        1008
#define IDC_APPLY        1009
#define IDC_STATUS       1010
#define IDC_NOTE         1011
#define IDC_TREE         1012
#define IDC_DESCRIPTION  1013
#define IDC_DEPTH        1014

#define IDS_GREETING   300
#define IDS_COUNTED    301
#define IDS_LONG       302
// Last id of the 16-string block 288 to 303, which also holds 300 to 302. The lookup finds the
// block but an empty entry, so this id must never be given a text.
#define IDS_EMPTY_SLOT 303
