// Opening the library's help file, "zezirovo.HLP" beside the library.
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

// The help file: "zezirovo.HLP" in the folder of the library's own file.
std::string HelpFilePath();

// Opens the help file at `context` with HELP_CONTEXT, owned by `owner`.
void OpenHelpTopic(HWND owner, DWORD context);

// Takes the place of the help viewer (tests); none restores it.
using HelpHandler = void (*)(HWND owner, DWORD context);
void SetHelpHandler(HelpHandler handler);
