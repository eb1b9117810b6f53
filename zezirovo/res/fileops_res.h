// Resource ids of the shared file-operation prompts.
#pragma once

// Yes / No / Yes to All / Cancel question.
#define IDD_YES_TO_ALL_PROMPT 294
#define IDC_PROMPT_TEXT       1416
#define IDC_YES_TO_ALL        2102

// Modeless progress window with a Cancel button.
#define IDD_PROGRESS_WINDOW 277
#define IDC_PROGRESS_TEXT   1171

// Check Out Files.
#define IDD_CHECK_OUT_FILES      292
#define IDC_CHECKOUT_LOCK        1400
#define IDC_CHECKOUT_FILES       1406
#define IDC_CHECKOUT_SELECT_ALL  1412
#define IDC_CHECKOUT_UNSELECT    1413
#define IDC_CHECKOUT_READ_ONLY   1416

// Check In Files.
#define IDD_CHECK_IN_FILES       293
#define IDC_CHECKIN_FORCE_OMEGA  1401
#define IDC_CHECKIN_PERMANENT    1402
#define IDC_CHECKIN_DUPLICATE_OK 1403
#define IDC_CHECKIN_KEEP_LOCKED  1404
#define IDC_CHECKIN_READ_ONLY    1405
#define IDC_CHECKIN_FILES        1407
#define IDC_CHECKIN_COMMENT      1409
#define IDC_CHECKIN_SELECT_ALL   3
#define IDC_CHECKIN_UNSELECT     4

// The Lock and Unlock buttons of both dialogs.
#define IDC_FILES_LOCK           1414
#define IDC_FILES_UNLOCK         1415
