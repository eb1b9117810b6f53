#include "properties/HelpTopics.h"

#include <string>

#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "res/connect_res.h"
#include "res/fileops_res.h"
#include "res/newproject_res.h"
#include "res/opening_res.h"
#include "res/properties_res.h"

namespace {

HelpHandler g_handler = nullptr;
HtmlHelpHandler g_htmlHandler = nullptr;
WinHelpHandler g_winHelpHandler = nullptr;
HMODULE g_hhctrl = nullptr;

// HtmlHelpA's commands that are used here (htmlhelp.h).
constexpr UINT kHhDisplayTopic = 0x0000;
constexpr UINT kHhCloseAll = 0x0012;
using HtmlHelpFn = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);

struct TopicOfTemplate {
  UINT templateId;
  const char* topic;
};

// One page of the guide per dialog and property page; the two shapes of the
// step progress window share one.
constexpr TopicOfTemplate kTopics[] = {
    {IDD_LOG_ON, "logon.htm"},
    {IDD_REMOTE_SERVERS, "remoteservers.htm"},
    {IDD_REMOTE_SERVER, "remoteserver.htm"},
    {IDD_YES_TO_ALL_PROMPT, "yestoall.htm"},
    {IDD_PROGRESS_WINDOW, "serverlist.htm"},
    {IDD_CHECK_IN_FILES, "checkin.htm"},
    {IDD_CHECK_OUT_FILES, "checkout.htm"},
    {IDD_NEW_DADORER, "newdadorer.htm"},
    {IDD_STEP_PROGRESS, "progress.htm"},
    {IDD_STEP_PROGRESS_ONE_LINE, "progress.htm"},
    {IDD_DADORER_CHOICE, "projectchoice.htm"},
    {IDD_SUBPROJECT_TREE, "subproject.htm"},
    {IDD_USER_PAGE, "user.htm"},
    {IDD_PRJ_DEFAULTS_PAGE, "defaults.htm"},
    {IDD_SUBPRJ_COMMAND_PAGE, "commands.htm"},
    {IDD_SUBPRJ_EXCLUDE_PAGE, "exclude.htm"},
    {IDD_PRJ_DESCRIPTION_PAGE, "description.htm"},
};

std::string LibraryFolder() {
  char module[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(fw::LibraryInstance(), module, MAX_PATH);
  if (n == 0 || n >= MAX_PATH)
    return std::string();
  std::string path(module, n);
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool FileThere(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

HtmlHelpFn HtmlHelpEntry() {
  if (!g_hhctrl) {
    char system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryA(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
      return nullptr;
    g_hhctrl = LoadLibraryA((std::string(system) + "\\hhctrl.ocx").c_str());
    if (!g_hhctrl)
      return nullptr;
  }
  return reinterpret_cast<HtmlHelpFn>(
      reinterpret_cast<void*>(GetProcAddress(g_hhctrl, "HtmlHelpA")));
}

}  // namespace

void SetHelpHandler(HelpHandler handler) {
  g_handler = handler;
}

void SetHtmlHelpHandler(HtmlHelpHandler handler) {
  g_htmlHandler = handler;
}

void SetWinHelpHandler(WinHelpHandler handler) {
  g_winHelpHandler = handler;
}

bool WinHelpPresent() {
  // WinHelp is gone from current Windows: winhlp32.exe in the Windows
  // folder is either missing or only the small stub that says so.
  char windows[MAX_PATH] = {};
  UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH)
    return false;
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  std::string viewer = std::string(windows) + "\\winhlp32.exe";
  if (!GetFileAttributesExA(viewer.c_str(), GetFileExInfoStandard, &data))
    return false;
  return data.nFileSizeHigh != 0 || data.nFileSizeLow > 64 * 1024;
}

UINT HelpContextTemplate(DWORD context) {
  if (context >= 0x80000000u)
    return (context >> 16) - 0x8000u;
  if ((context & 0xFFFF0000u) == 0x20000u)
    return context & 0xFFFFu;
  return 0;
}

const char* HelpTopicOfTemplate(UINT templateId) {
  for (const TopicOfTemplate& t : kTopics)
    if (t.templateId == templateId)
      return t.topic;
  return nullptr;
}

std::string HelpTopicOfContext(DWORD context) {
  const char* topic = HelpTopicOfTemplate(HelpContextTemplate(context));
  return topic ? topic : kHelpContentsTopic;
}

std::string HelpFilePath() {
  return LibraryFolder() + "zezirovo.HLP";
}

std::string HtmlHelpFilePath() {
  return LibraryFolder() + "zezirovo.chm";
}

std::string HtmlHelpTarget(DWORD context) {
  return HtmlHelpFilePath() + "::/" + HelpTopicOfContext(context);
}

void OpenHelpTopic(HWND owner, DWORD context) {
  if (g_handler) {
    g_handler(owner, context);
    return;
  }
  std::string hlp = HelpFilePath();
  if (FileThere(hlp) && WinHelpPresent()) {
    if (g_winHelpHandler)
      g_winHelpHandler(owner, hlp, context);
    else
      WinHelpA(owner, hlp.c_str(), HELP_CONTEXT, context);
    return;
  }
  std::string target = HtmlHelpTarget(context);
  if (g_htmlHandler) {
    g_htmlHandler(owner, target);
    return;
  }
  std::string chm = HtmlHelpFilePath();
  if (!FileThere(chm)) {
    fw::WarningBox("The help file " + chm + " is missing. Install Corvid again to have it back.");
    return;
  }
  HtmlHelpFn htmlHelp = HtmlHelpEntry();
  if (!htmlHelp) {
    fw::WarningBox(
        "The help cannot be shown: this system has no HTML Help (hhctrl.ocx). The "
        "guide is the file " +
        chm + ".");
    return;
  }
  htmlHelp(owner, target.c_str(), kHhDisplayTopic, 0);
}

void CloseHelpWindows() {
  if (!g_hhctrl)
    return;
  if (HtmlHelpFn htmlHelp = HtmlHelpEntry())
    htmlHelp(nullptr, nullptr, kHhCloseAll, 0);
}
