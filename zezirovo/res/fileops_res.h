// Resource ids of the shared file-operation prompts.
#pragma once

// Yes / No / Yes to All / Cancel question.
#define IDD_YES_TO_ALL_PROMPT 294
#define IDC_PROMPT_TEXT       1416
#define IDC_YES_TO_ALL        2102

// Modeless progress window with a Cancel button.
#define IDD_PROGRESS_WINDOW 277
#define IDC_PROGRESS_TEXT   1171
