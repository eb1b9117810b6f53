// Resource ids of the support library: path checks, folder creation and the
// pickers.
#pragma once

#define IDS_ALL_FILES_FILTER       132
#define IDS_FAILED_TO_CREATE_DIR   61487
#define IDS_PATH_FORBIDDEN_CHARS   61605
#define IDS_INVALID_PATH           61609
#define IDS_INVALID_DRIVE          61667
#define IDS_CANNOT_OVERWRITE       61672
#define IDS_HELP_BUTTON_TEXT       61677

// Paths the system would refuse, or change, when the folder is made.
#define IDS_PATH_NOT_FULL          61930
#define IDS_PATH_NAME_ENDS_BADLY   61931
#define IDS_PATH_CONTROL_CHARS     61932
#define IDS_PATH_DEVICE_NAME       61933
#define IDS_PATH_TOO_LONG          61934
#define IDS_FOLDER_NOT_ANSI        61935
