// Opening the library's help: "zezirovo.HLP" in WinHelp where both are
// there, else the same topic of the compiled HTML guide, "zezirovo.chm",
// with HTML Help. Both files lie in the folder of the library's own file.
#pragma once

#include <windows.h>

#include <string>

// The topic of a control of a dialog: (0x8000 + template) × 0x10000 + control.
constexpr DWORD ControlHelpContext(UINT templateId, UINT controlId) {
  return (0x8000u + templateId) * 0x10000u + controlId;
}
// The topic of a dialog template as a whole (the resource's help id).
constexpr DWORD TemplateHelpContext(UINT templateId) {
  return 0x20000u + templateId;
}

// The dialog template a context belongs to; 0 for any other number.
UINT HelpContextTemplate(DWORD context);
// The page of the HTML guide for a dialog template ("checkin.htm"), or
// nullptr for a template without one.
const char* HelpTopicOfTemplate(UINT templateId);
// The page for a context: its template's, else the guide's first page.
std::string HelpTopicOfContext(DWORD context);
// The guide's first page, which the workstation and the command line name.
constexpr const char* kHelpContentsTopic = "index.htm";

// The WinHelp file: "zezirovo.HLP" in the folder of the library's own file.
std::string HelpFilePath();
// The compiled HTML guide beside it: "zezirovo.chm".
std::string HtmlHelpFilePath();
// What HTML Help is asked to show for a context: "<chm>::/<topic>".
std::string HtmlHelpTarget(DWORD context);

// Opens the help at `context`, owned by `owner`: WinHelp with HELP_CONTEXT
// when "zezirovo.HLP" is there and the system still has WinHelp; otherwise
// HTML Help (hhctrl.ocx, loaded when first needed) on the context's page of
// "zezirovo.chm". A guide that cannot be shown is said in a message box.
void OpenHelpTopic(HWND owner, DWORD context);
// Closes the HTML Help windows this library opened (at shut-down).
void CloseHelpWindows();

// Takes the place of the help viewer (tests); none restores it.
using HelpHandler = void (*)(HWND owner, DWORD context);
void SetHelpHandler(HelpHandler handler);
// Take the place of each viewer only, after the choice between them (tests):
// they receive what WinHelp or HTML Help would be given; none restores it.
using HtmlHelpHandler = void (*)(HWND owner, const std::string& target);
void SetHtmlHelpHandler(HtmlHelpHandler handler);
using WinHelpHandler = void (*)(HWND owner, const std::string& file, DWORD context);
void SetWinHelpHandler(WinHelpHandler handler);
// Whether the system still has WinHelp: a winhlp32.exe in the Windows folder
// larger than the stub that current Windows ships in its place.
bool WinHelpPresent();
