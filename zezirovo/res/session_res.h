// Resource ids of the session and the workstation launcher.
#pragma once

// The workstation's main window title; a running workstation is recognised
// by a top-level window whose title begins with it.
#define IDS_WORKSTATION_TITLE 128
// The application title: caption of every message box of the library.
#define IDS_APPLICATION_TITLE 57344
