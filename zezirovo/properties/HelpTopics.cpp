/*
 * Finds the help file beside the library and opens a topic in it, unless a handler is set, which
 * then takes the call instead.
 */
#include "properties/HelpTopics.h"

#include <string>

#include "framework/Resources.h"

namespace {
HelpHandler g_handler = nullptr;
}

void SetHelpHandler(HelpHandler handler) {
  g_handler = handler;
}

std::string HelpFilePath() {
  char module[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(fw::LibraryInstance(), module, MAX_PATH);
  // A result of MAX_PATH means the path was cut off, so it is not used.
  if (n == 0 || n >= MAX_PATH)
    return std::string();
  std::string path(module, n);
  size_t slash = path.rfind('\\');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "zezirovo.HLP";
}

void OpenHelpTopic(HWND owner, DWORD context) {
  if (g_handler) {
    g_handler(owner, context);
    return;
  }
  std::string path = HelpFilePath();
  if (path.empty())
    return;
  WinHelpA(owner, path.c_str(), HELP_CONTEXT, context);
}
