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

// Remote Servers: the server connection list.
#define IDD_REMOTE_SERVERS    271
#define IDC_SERVERS_LIST      1145
#define IDC_SERVERS_MODIFY    3
#define IDC_SERVERS_NEW       4
#define IDC_SERVERS_DELETE    6
#define IDC_SERVERS_ADDRESS   1147
#define IDC_SERVERS_ENDPOINT  1146
#define IDC_SERVERS_PROTOCOL  1150

// Remote Server: one connection record.
#define IDD_REMOTE_SERVER       272
#define IDC_SERVER_DESCRIPTION  1138
#define IDC_SERVER_ENDPOINT     1139
#define IDC_SERVER_ADDRESS      1140
#define IDC_SERVER_PROTOCOL     1147
#define IDC_SERVER_KEY          1148
#define IDC_SERVER_FORGET_KEY   1149
#define IDC_SERVER_ALLOW_UNAUTHENTICATED 1151
#define IDS_SERVER_KEY_UNKNOWN  62102

#define IDS_CONNECTIONS_NOT_SAVED 62101
