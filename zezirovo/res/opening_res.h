// Resource ids of the opening flow (the project choice) and the Select
// Subproject tree.
#pragma once

// Select a Source Code Control project: Open, New or Cancel.
#define IDD_DADORER_CHOICE 286
#define IDC_CHOICE_OPEN    1181
#define IDC_CHOICE_NEW     3

// Select Subproject.
#define IDD_SUBPROJECT_TREE 295
#define IDC_SUBPROJECT_TREE 296

// The tree's pictures, 16 by 16 with the mask colour RGB(128, 0, 128):
// a closed folder, an open folder and a file.
#define IDB_FOLDER_CLOSED 140
#define IDB_FOLDER_OPEN   150
#define IDB_FILE          297

// Refusal of a subproject whose name holds a forward slash.
#define IDS_SUBPROJECT_SLASH 62582
