// idehost: the Delphi IDE as ZEZirovo.dll sees it, for people and for tests.
//   idehost [--dll PATH] [PROJECT.dpr]          the interactive window
//   idehost --script FILE [--dll PATH] [--show]  run a script, print results
// Without --dll the library beside idehost.exe is used, or the one of the
// build tree (..\..\zezirovo\ZEZirovo.dll).
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "MainWindow.h"
#include "ScriptRunner.h"

using namespace idehost;

namespace {

void PrintLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Usage() {
  PrintLine("usage: idehost [--dll PATH] [PROJECT.dpr]");
  PrintLine("       idehost --script FILE [--dll PATH] [--show]");
  PrintLine("script commands, one a line ('#' starts a remark):");
  for (const IdeDriver::Verb& v : IdeDriver::Verbs())
    PrintLine(std::string("  ") + v.usage);
  PrintLine("  expect CAPTION [set ID TEXT] [check ID 0|1] press BUTTON");
  PrintLine("                      answer the next dialog of the following command");
  PrintLine("                      (ID: a control of the dialog, or of the page in front)");
  PrintLine("  allow CAPTION       dialogs with this caption that are no message box may");
  PrintLine("                      come from now on (a progress window); left to the library");
  PrintLine("  %NAME% in a word is the environment variable's value; %IDEHOST_SCRIPT_DIR%");
  PrintLine("  is the script's own folder (for full paths typed into an open dialog)");
}

std::string DefaultDll() {
  char buf[MAX_PATH * 2] = {};
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string exe(buf, n < sizeof buf ? n : 0);
  std::string folder = FolderOf(exe);
  if (folder.empty())
    return "ZEZirovo.dll";
  std::string beside = folder + "\\ZEZirovo.dll";
  // In a build tree the library is built in zezirovo\ beside tools\idehost\.
  std::string built = CombinePath(folder, "..\\..\\zezirovo\\ZEZirovo.dll");
  if (GetFileAttributesA(beside.c_str()) == INVALID_FILE_ATTRIBUTES &&
      GetFileAttributesA(built.c_str()) != INVALID_FILE_ATTRIBUTES)
    return built;
  return beside;
}

int RunScriptFile(MainWindow& window, const std::string& scriptPath, const std::string& dllPath,
                  bool show) {
  std::string full = FullPathOf(scriptPath);
  std::ifstream in(full, std::ios::binary);
  if (!in) {
    PrintLine("error: cannot read the script " + full);
    return 2;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<ScriptCommand> commands;
  std::string error;
  if (!ParseScript(text, commands, error)) {
    PrintLine("error: " + full + ": " + error);
    return 2;
  }
  if (show)
    ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
  IdeDriver driver(PrintLine);
  driver.SetMainWindow(window.Handle());
  PrintLine("> load " + dllPath);
  if (!driver.LoadLibrary(dllPath))
    return 2;
  return RunScript(driver, commands, FolderOf(full), PrintLine);
}

}  // namespace

int main(int argc, char** argv) {
  std::string script, dll, project;
  bool show = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--script" || a == "--dll") && i + 1 < argc) {
      (a == "--script" ? script : dll) = argv[++i];
    } else if (a == "--show") {
      show = true;
    } else if (a == "--help" || a == "-h" || a == "/?") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] != '-' && project.empty()) {
      project = a;
    } else {
      PrintLine("error: unknown argument " + a);
      Usage();
      return 2;
    }
  }
  if (dll.empty())
    dll = DefaultDll();

  MainWindow window;
  // Under Wine the first window of a process can fail while the prefix's
  // desktop is still starting (another program of the prefix just began):
  // a few tries over about three seconds before giving up.
  bool created = false;
  for (int attempt = 0; attempt < 10 && !created; ++attempt) {
    if (attempt > 0)
      Sleep(300);
    created = window.Create(GetModuleHandleA(nullptr));
  }
  if (!created) {
    PrintLine("error: cannot create the main window (error " + std::to_string(GetLastError()) +
              ")");
    return 2;
  }
  if (!script.empty())
    return RunScriptFile(window, script, dll, show);
  return window.Run(SW_SHOWNORMAL, dll, project);
}
