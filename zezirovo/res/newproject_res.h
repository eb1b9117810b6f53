// Resource ids of the New Dadorer dialog and the step progress window.
#pragma once

// Numbers that link the code to dialog templates, controls and strings in the program's resources.
// An id must have the same value in the code and in the resource that carries it, so changing one
// side alone breaks the lookup.
#define IDD_NEW_DADORER 231

// Control ids are looked up within one dialog, so they need to be unique only there: 1140 is
// IDC_NEWDAD_FILE_NAME here and IDC_SERVER_ADDRESS in connect_res.h. The list runs in order of
// number, so a free value is easy to find.
#define IDC_NEWDAD_WORKING_DIR         1001
#define IDC_NEWDAD_SECURITY            1011
#define IDC_NEWDAD_ENCRYPT             1040
#define IDC_NEWDAD_CREATE_SUBPROJECTS  1043
#define IDC_NEWDAD_FORCE_SUB_WORKDIR   1044
#define IDC_NEWDAD_ADVANCED            1088
#define IDC_NEWDAD_AUDIT_LOG           1099
#define IDC_NEWDAD_NAME                1136
#define IDC_NEWDAD_WORKDIR_BROWSE      1139
#define IDC_NEWDAD_FILE_NAME           1140
#define IDC_NEWDAD_FILE_PATH_BROWSE    1141
#define IDC_NEWDAD_LOCAL               1142
#define IDC_NEWDAD_REMOTE              1143
#define IDC_NEWDAD_SERVER_LABEL        1144
#define IDC_NEWDAD_HIDDEN_EDIT         1145
#define IDC_NEWDAD_SERVERS             1147
#define IDC_NEWDAD_HIDDEN_BROWSE       1148
#define IDC_NEWDAD_FILE_PATH           1149
#define IDC_NEWDAD_SHADOW              1159
#define IDC_NEWDAD_VAULT_NATIVE        1161
#define IDC_NEWDAD_VAULT_PVCS          1162
#define IDC_NEWDAD_SERVER              1169
#define IDC_NEWDAD_FORCE_WORKDIR       1328
#ifndef ID_HELP
// Guarded because connect_res.h defines the same name. Both give 57670, so the order in which the
// two headers are included does not matter.
#define ID_HELP 57670
#endif

// The step progress window: two lines with Cancel, one line without it.
#define IDD_STEP_PROGRESS          228
#define IDD_STEP_PROGRESS_ONE_LINE 216
#define IDC_STEP_FIRST_LINE        2100
#define IDC_STEP_SECOND_LINE       2101
#define IDC_STEP_FRAME             1046
#define IDC_STEP_WIDE_FRAME        1047

// String ids, unlike control ids, are shared by the whole module. 61672 is IDS_FILE_EXISTS here
// and IDS_CANNOT_OVERWRITE in support_res.h, so within one module both names load the same text,
// and rewording it affects both uses.
#define IDS_DEFAULT_EXTENSION         130
#define IDS_DADORER_NAME_REQUIRED     61446
#define IDS_WORKDIR_TOO_LONG          61449
#define IDS_SELECT_WORKDIR            61453
#define IDS_WORKDIR_LABEL             61454
#define IDS_DADORER_NAME_TOO_LONG     61455
#define IDS_DADORER_FILE_REQUIRED     61456
#define IDS_WORKDIR_REQUIRED          61457
#define IDS_CREATE_WORKDIR            61488
#define IDS_CREATE_DADORER_DIR        61489
#define IDS_SERVER_REQUIRED           61506
#define IDS_CREATING_SUBPROJECTS      61555
#define IDS_CREATING_SUBPROJECT       61556
#define IDS_AS_SUBPROJECT_OF          61595
#define IDS_ADVANCED_SETTINGS         61632
#define IDS_MAX_NESTING_DEPTH         61656
#define IDS_DADORER_PATH_INVALID      61659
#define IDS_FILE_EXISTS               61672
#define IDS_FILE_NAME_CHARACTERS      61684
#define IDS_WORKDIR_HOLDS_PROJECT     61685
#define IDS_WORKDIR_IS_VAULT          61686
#define IDS_WORKDIR_INVALID           61698
#define IDS_BASE_NAME_INVALID         62553
#define IDS_SELECT_DADORER_PATH       62554
#define IDS_DADORER_PATH_LABEL        62555
#define IDS_NAME_HAS_BANG             62557
// The library's own: a vault folder of the chosen name holds files already.
#define IDS_VAULT_IN_USE              62560
