// The Check In Files dialog on a large Delphi project: the time from
// CDelCheckIn to the filled list, and the time of one Check In of changed
// files. Windows only; run by run.sh, which puts git's figures beside these.
//
//   checkin_bench make <tree> <project folder> <folders> <units per folder>
//       writes the Delphi project (units with forms) and a project of the
//       project library over it, every file added in one change set
//   checkin_bench fill <tree> <project folder>
//       opens the project in a fresh process and times CDelCheckIn to the
//       filled list twice: cold (first in the process) and warm
//   checkin_bench checkin <tree> <project folder>
//       times one press of Check In on the files the list pre-checks (those
//       changed on disk), list rebuild included
//   checkin_bench halves <tree> <project folder>
//       changes three units and tells where a press spends its time
//
// A project folder written "server:PORT:NAME" is the project NAME on the
// corvid-server at 127.0.0.1:PORT instead (made by the server's admin command
// with "Admin", password "bench", as its administrator and the tree as its
// working folder); make then adds the files over the network.
#include <windows.h>

#include <dadorer/ScmTesting.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fileops/CheckInFilesDialog.h"
#include "fileops/Lookups.h"
#include "ide/EntryPoints.h"
#include "res/fileops_res.h"
#include "session/Globals.h"
#include "session/IntegrationApp.h"
#include "zezirovo/IdeHost.h"

namespace {

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool WriteText(const std::string& path, const std::string& text) {
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  bool ok = WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size();
  CloseHandle(out);
  return ok;
}

std::string FolderName(int f) {
  char name[32];
  std::snprintf(name, sizeof name, "Folder%03d", f);
  return name;
}
std::string UnitName(int f, int u) {
  char name[32];
  std::snprintf(name, sizeof name, "Unit%03d_%02d", f, u);
  return name;
}

std::string UnitText(const std::string& name) {
  std::string t = "unit " + name + ";\r\n\r\ninterface\r\n\r\nuses\r\n  Windows, Forms;\r\n\r\n";
  t += "type\r\n  T" + name + "Form = class(TForm)\r\n  private\r\n    FCount: Integer;\r\n";
  t += "  public\r\n    procedure Step;\r\n  end;\r\n\r\nimplementation\r\n\r\n{$R *.DFM}\r\n\r\n";
  for (int p = 0; p < 12; ++p)
    t += "procedure T" + name + "Form.Step" + std::to_string(p) + ";\r\nbegin\r\n  Inc(FCount, " +
         std::to_string(p) + ");\r\nend;\r\n\r\n";
  return t + "end.\r\n";
}
std::string FormText(const std::string& name) {
  return "object " + name + "Form: T" + name + "Form\r\n  Left = 200\r\n  Top = 120\r\n" +
         "  Caption = '" + name + "'\r\n  ClientHeight = 300\r\n  ClientWidth = 400\r\nend\r\n";
}

// The IDE side: the units as the first enumeration, the forms as the second.
class BenchHost : public IdeHost {
 public:
  std::vector<std::string> units, forms;
  std::string project;
  int handedBack = 0;
  HRESULT __stdcall QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override { return 1; }
  ULONG __stdcall Release() override { return 1; }
  void __stdcall NotifyFileChanged(int, const char*) override { ++handedBack; }
  HWND __stdcall ParentWindow(int) override { return nullptr; }
  const char* __stdcall PrimaryFileName(int, int i) override { return units[i].c_str(); }
  const char* __stdcall SecondaryFileName(int, int i) override { return forms[i].c_str(); }
  const char* __stdcall DadorerFileName(int) override { return project.c_str(); }
  int __stdcall PrimaryFileCount(int) override { return static_cast<int>(units.size()); }
  int __stdcall SecondaryFileCount(int) override { return static_cast<int>(forms.size()); }
  void __stdcall Reserved1() override {}
  const char* __stdcall EventFileName() override { return ""; }
};

// The tree's files, as the IDE lists them.
void ListTree(const std::string& tree, BenchHost& host) {
  host.project = tree + "\\Big.dpr";
  for (int f = 0;; ++f) {
    std::string folder = tree + "\\" + FolderName(f);
    if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
      break;
    for (int u = 0;; ++u) {
      std::string unit = folder + "\\" + UnitName(f, u);
      if (GetFileAttributesA((unit + ".pas").c_str()) == INVALID_FILE_ATTRIBUTES)
        break;
      host.units.push_back(unit + ".pas");
      host.forms.push_back(unit + ".dfm");
    }
  }
}

bool IsServer(const std::string& locator) {
  return locator.rfind("server:", 0) == 0;
}

// The project of a "server:PORT:NAME" locator, logged on as Admin; null
// (and the reason printed) when the server has no such project.
ScmDadorer* OpenServerProject(const std::string& locator) {
  size_t colon = locator.find(':', 7);
  if (colon == std::string::npos)
    return nullptr;
  ScmServerConnection connection;
  connection.SetServerDescription("bench server");
  connection.SetServerName("127.0.0.1");
  connection.SetServerProtocol("ncacn_ip_tcp");
  connection.SetServerEndpoint(locator.substr(7, colon - 7));
  const std::string name = locator.substr(colon + 1);
  std::vector<std::unique_ptr<ScmServerDadorer>> list;
  ScmDadorer::DadorersOnServer(connection, list);
  for (const auto& sd : list)
    if (sd->ServerDadorerName() == name)
      return new ScmDadorer(nullptr, *sd, "Admin", "bench");
  std::fprintf(stderr, "no project %s on the server\n", name.c_str());
  return nullptr;
}

int Make(const std::string& tree, const std::string& projectFolder, int folders, int units) {
  CreateDirectoryA(tree.c_str(), nullptr);
  if (!IsServer(projectFolder))
    CreateDirectoryA(projectFolder.c_str(), nullptr);
  WriteText(tree + "\\Big.dpr", "program Big;\r\nbegin\r\nend.\r\n");
  for (int f = 0; f < folders; ++f) {
    std::string folder = tree + "\\" + FolderName(f);
    CreateDirectoryA(folder.c_str(), nullptr);
    for (int u = 0; u < units; ++u) {
      std::string name = UnitName(f, u);
      if (!WriteText(folder + "\\" + name + ".pas", UnitText(name)) ||
          !WriteText(folder + "\\" + name + ".dfm", FormText(name))) {
        std::fprintf(stderr, "cannot write in %s\n", folder.c_str());
        return 1;
      }
    }
  }
  double t0 = Now();
  std::unique_ptr<ScmDadorer> made(
      IsServer(projectFolder) ? OpenServerProject(projectFolder)
                              : new ScmDadorer(nullptr, "Big", tree, "Big.cvp",
                                               projectFolder + "\\", "Admin", "bench", 0, 0, 0));
  if (!made)
    return 1;
  ScmDadorer& project = *made;
  ScmUser* admin = project.CurrentUser();
  ScmSubproject* root = project.RootSubproject(nullptr);
  project.BeginChangeSet(nullptr);
  project.AddFile(nullptr, admin, root, "Big.dpr", 1, "", "import", "", 0, 0, 0, 0, 0, 0, 0);
  for (int f = 0; f < folders; ++f) {
    ScmSubproject* sub = project.AddSubproject(nullptr, admin, root, FolderName(f),
                                               tree + "\\" + FolderName(f), 1, "", "", 0, "");
    for (int u = 0; u < units; ++u)
      for (const char* ext : {".pas", ".dfm"})
        project.AddFile(nullptr, admin, sub, UnitName(f, u) + ext, 1, "", "import", "", 0, 0, 0, 0,
                        0, 0, 0);
  }
  project.CommitChangeSet(nullptr);
  std::printf("made %d folders, %d files, imported in %.0f ms (one change set)\n", folders,
              folders * units * 2 + 1, (Now() - t0) * 1000);
  return 0;
}

// Set by the thread's CBT hook when the Check In Files dialog is activated:
// its list is filled by then (WM_INITDIALOG ran).
double g_shown = 0;
HWND g_dialog = nullptr;
int g_listed = 0;
bool g_press = false;
double g_pressMs = 0, g_checkInMs = 0, g_refillMs = 0;
CheckInFilesDialog* g_object = nullptr;  // when the bench made the dialog itself
HHOOK g_hook = nullptr;

void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (!g_dialog)
    return;
  g_listed = static_cast<int>(SendDlgItemMessageA(g_dialog, IDC_CHECKIN_FILES, LB_GETCOUNT, 0, 0));
  if (g_object) {
    // The two halves of a press: the check-in, then the list rebuilt.
    // Reading the checks alone, as the check-in does first.
    double u = Now();
    int checked = 0;
    for (int i = 0; i < g_object->m_fileListBox.Count(); ++i)
      checked += g_object->m_fileListBox.Check(i);
    std::printf("reading the %d checks of %d items: %.1f ms\n", checked,
                g_object->m_fileListBox.Count(), (Now() - u) * 1000);
    double t0 = Now();
    g_object->UpdateData(true);
    g_object->CheckInSelected();
    g_checkInMs = (Now() - t0) * 1000;
    // Where a rebuild spends its time: the lookups, the look at each working
    // file, and setting the list.
    std::vector<ScmFile*> files;
    double a = Now();
    {
      FolderSubprojects lookups(g_pSession);
      for (const auto& e : *g_pDadorerFileList) {
        files.push_back(lookups.ForFile(e->path).FileOf(e->path));
      }
    }
    double b = Now();
    int changed = 0;
    for (ScmFile* f : files) {
      bool exists = false;
      if (f)
        changed += f->IsCheckInCandidate(exists);
    }
    double c = Now();
    std::printf("after the check-in: lookups %.1f ms, candidate tests %.1f ms (%d changed)\n",
                (b - a) * 1000, (c - b) * 1000, changed);
    {
      std::vector<fw::CheckListBox::NewItem> items;
      for (const auto& entry : *g_pDadorerFileList)
        items.push_back({entry->path.substr(entry->path.rfind('\\') + 1), entry.get(), 0});
      double e = Now();
      g_object->m_fileListBox.SetItems(std::move(items));
      std::printf("the list: %d items set in %.1f ms\n", g_object->m_fileListBox.Count(),
                  (Now() - e) * 1000);
    }
    double t1 = Now();
    g_object->FillCheckInList();
    g_refillMs = (Now() - t1) * 1000;
  } else if (g_press) {
    double t0 = Now();
    SendMessageA(g_dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(g_dialog, IDOK)));
    g_pressMs = (Now() - t0) * 1000;
  }
  PostMessageA(g_dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(g_dialog, IDCANCEL)));
}

LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && !g_dialog) {
    HWND window = reinterpret_cast<HWND>(wParam);
    char caption[64] = {};
    GetWindowTextA(window, caption, sizeof caption);
    if (std::string(caption) == "Check In Files") {
      g_shown = Now();
      g_dialog = window;
      SetTimer(nullptr, 0, 0, OnTimer);
    }
  }
  return CallNextHookEx(g_hook, code, wParam, lParam);
}

// One CDelCheckIn: the time to the filled list, and the press when asked.
double TimeCheckIn(BenchHost& host, bool press) {
  g_dialog = nullptr;
  g_press = press;
  g_shown = 0;
  double t0 = Now();
  CDelCheckIn(&host);
  return g_shown > 0 ? (g_shown - t0) * 1000 : -1;
}

int Open(const std::string& tree, const std::string& projectFolder, BenchHost& host) {
  StartLibrary(GetModuleHandleA(nullptr));
  ProductNotify.SetStyle(kNotifySilent);
  double t0 = Now();
  if (IsServer(projectFolder)) {
    ScmDadorer* project = OpenServerProject(projectFolder);
    if (!project)
      return 1;
    g_pSession->SetProject(project, project->CurrentUser());
  } else {
    auto* project = new ScmDadorer(nullptr, projectFolder + "\\Big.cvp");
    ScmUser* admin = project->Login(nullptr, "Admin", "bench");
    g_pSession->SetProject(project, admin);
  }
  std::printf("opened the project and logged on in %.0f ms\n", (Now() - t0) * 1000);
  ListTree(tree, host);
  g_hook = SetWindowsHookExA(WH_CBT, CbtHook, nullptr, GetCurrentThreadId());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: checkin_bench make|fill|checkin <tree> <project folder> ...\n");
    return 2;
  }
  std::string mode = argv[1], tree = argv[2], projectFolder = argv[3];
  dadorer::testing::SetPasswordHashIterations(1000);
  if (mode == "make")
    return Make(tree, projectFolder, argc > 4 ? std::atoi(argv[4]) : 100,
                argc > 5 ? std::atoi(argv[5]) : 20);
  BenchHost host;
  if (Open(tree, projectFolder, host) != 0)
    return 1;
  if (mode == "fill") {
    double cold = TimeCheckIn(host, false);
    int listedCold = g_listed;
    double warm = TimeCheckIn(host, false);
    std::printf("fill_cold_ms %.1f fill_warm_ms %.1f listed %d %d\n", cold, warm, listedCold,
                g_listed);
  } else if (mode == "halves") {
    // Three changed units to check in.
    for (int i = 0; i < 3 && i < static_cast<int>(host.units.size()); ++i) {
      HANDLE out = CreateFileA(host.units[i * 7].c_str(), FILE_APPEND_DATA, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
      DWORD written = 0;
      WriteFile(out, "// halves\r\n", 11, &written, nullptr);
      CloseHandle(out);
    }
    // The project library alone first: three other changed units in one
    // change set (the first check-ins of the process).
    std::vector<ScmFile*> files;
    for (int i = 1; i <= 3; ++i) {
      const std::string& path = host.units[i * 7 + 1];
      HANDLE out =
          CreateFileA(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      DWORD written = 0;
      WriteFile(out, "// library\r\n", 13, &written, nullptr);
      CloseHandle(out);
      files.push_back(FindDadorerFile(g_pSession, path));
    }
    double a = Now();
    g_pSession->m_pDadorer->BeginChangeSet(&ProductNotify);
    for (ScmFile* f : files)
      f->CheckInFile(&ProductNotify, g_pSession->m_pUser, 2, 0, 0, 0, 1, 0, "", "", "", 0,
                     ScmDateTime::Unset());
    double b = Now();
    g_pSession->m_pDadorer->CommitChangeSet(nullptr);
    std::printf("the project library: three check-ins %.1f ms, their commit %.1f ms\n",
                (b - a) * 1000, (Now() - b) * 1000);
    RefreshDadorerFileList(&host, g_pDadorerFileList);
    CheckInFilesDialog dialog(*g_pSession, *g_pDadorerFileList, nullptr);
    g_object = &dialog;
    g_dialog = nullptr;
    dialog.Run();
    std::printf("checkin_ms %.1f refill_ms %.1f listed %d\n", g_checkInMs, g_refillMs, g_listed);

  } else if (mode == "checkin") {
    double fill = TimeCheckIn(host, true);
    std::printf("checkin_press_ms %.1f fill_ms %.1f listed %d handed_back %d\n", g_pressMs, fill,
                g_listed, host.handedBack);
  }
  CDelShutDown();
  return g_listed > 0 ? 0 : 1;
}
