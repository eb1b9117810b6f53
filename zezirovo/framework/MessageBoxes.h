// The library's message boxes. Every one carries the application title
// (string 57344 of the resource module) as its caption and is owned by the
// active window of the calling thread, so it is modal to whatever dialog is
// in front. A wait cursor that was showing before the box is put back after it.
#pragma once

#include <windows.h>

#include <string>

namespace fw {

// String-table id of the application title; the text every box shows as caption.
constexpr UINT kAppTitleId = 57344;

// The application title as loaded from the resource module (never empty).
std::string AppTitle();

// The window that owns a box shown now: the top-level window of the thread's
// active window, or none.
HWND MessageBoxOwner();

// The general form: any MB_ buttons and icon flags. Returns the button pressed
// (IDOK, IDYES, ...), or 0 when the box could not be shown.
int AppMessageBox(const std::string& text, UINT flags = MB_OK);
int AppMessageBox(UINT textId, UINT flags = MB_OK);

// OK button, no icon.
int PlainBox(const std::string& text);
// OK button and the exclamation icon.
int WarningBox(const std::string& text);
// OK button and the stop icon.
int StopBox(const std::string& text);
// OK button and the information icon.
int InformationBox(const std::string& text);
// A question: the question icon and the given buttons (MB_YESNO by default,
// or MB_YESNOCANCEL, MB_OKCANCEL, with MB_DEFBUTTON2 and the like).
int QuestionBox(const std::string& text, UINT buttons = MB_YESNO);

}  // namespace fw
