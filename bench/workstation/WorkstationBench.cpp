// The workstation on a large project, timed as its users meet it.
//
//   workstation-bench generate FOLDER [--units N] [--folders N] [--revised N]
//                     [--revisions N] [--long N]
//       A project file FOLDER\Big.cvp: N units with their forms spread over
//       the folders (one subproject each), `revised` of the units with
//       `revisions` revisions, and Long.pas with `long` revisions.
//   workstation-bench measure FOLDER [--rounds N]
//       In a fresh process: the project opened in the workstation's window
//       until its file list (every file of every folder, with its state) is
//       filled; then the history of Long.pas and its newest diff, shown in
//       their dialogs. Prints each figure beside its target.
#include <windows.h>

#include <dadorer/Dadorer.h>
#include <dadorer/ScmChangeSet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HistoryDialog.h"
#include "MainWindow.h"
#include "Workstation.h"
#include "framework/CriticalSection.h"
#include "session/Globals.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

int Option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 0; i + 1 < argc; ++i)
    if (std::string(argv[i]) == name)
      return std::atoi(argv[i + 1]);
  return fallback;
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string UnitText(int unit, int revision) {
  std::string text = "unit Unit" + std::to_string(unit) + ";\n\ninterface\n\nuses Forms;\n\n";
  for (int line = 0; line < 120; ++line)
    text += "procedure P" + std::to_string(line) + "; // " +
            (line == revision % 120 ? "revision " + std::to_string(revision) : "stable") + "\n";
  return text + "\nimplementation\n\nend.\n";
}

std::string FormText(int unit) {
  std::string text = "object Form" + std::to_string(unit) + ": TForm" + std::to_string(unit) + "\n";
  for (int i = 0; i < 30; ++i)
    text += "  object Button" + std::to_string(i) + ": TButton\n    Caption = 'B" +
            std::to_string(i) + "'\n  end\n";
  return text + "end\n";
}

int Generate(const std::string& folder, int argc, char** argv) {
  const int units = Option(argc, argv, "--units", 2000);
  const int folders = Option(argc, argv, "--folders", 100);
  const int revised = Option(argc, argv, "--revised", 20);
  const int revisions = Option(argc, argv, "--revisions", 50);
  const int longRevisions = Option(argc, argv, "--long", 1000);
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string work = folder + "\\work";
  CreateDirectoryA(work.c_str(), nullptr);
  auto t0 = Clock::now();
  // Without security, as the other benchmarks: no password is hashed.
  ScmDadorer d(nullptr, "Big", work, "Big.cvp", folder + "\\", "bench", "bench", 0, 0, 0);
  ScmUser* user = d.CurrentUser();
  ScmSubproject* root = d.RootSubproject();
  std::vector<ScmFile*> firsts;
  int perFolder = (units + folders - 1) / folders;
  for (int f = 0; f < folders; ++f) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d", f + 1);
    std::string dir = work + "\\" + name;
    CreateDirectoryA(dir.c_str(), nullptr);
    ScmSubproject* sub = d.AddSubproject(nullptr, user, root, name, dir, 1, "", "", 0, "");
    ScmChangeSet set(&d, nullptr);
    for (int u = f * perFolder; u < std::min(units, (f + 1) * perFolder); ++u) {
      std::string unit = "Unit" + std::to_string(u + 1);
      Write(dir + "\\" + unit + ".pas", UnitText(u + 1, 1));
      Write(dir + "\\" + unit + ".dfm", FormText(u + 1));
      ScmFile* pas =
          d.AddFile(nullptr, user, sub, unit + ".pas", 1, "", "first", "", 0, 0, 0, 0, 0, 0, 0);
      d.AddFile(nullptr, user, sub, unit + ".dfm", 1, "", "first", "", 0, 0, 0, 0, 0, 0, 0);
      if (static_cast<int>(firsts.size()) < revised && u == f * perFolder)
        firsts.push_back(pas);
    }
    set.Commit();
  }
  auto t1 = Clock::now();
  std::printf("generate: %d units and forms in %d folders: %.1f s\n", units, folders,
              Ms(t0, t1) / 1000);
  // The revised units: one set per round, each unit once in it.
  for (int r = 2; r <= revisions; ++r) {
    ScmChangeSet set(&d, nullptr);
    for (ScmFile* file : firsts) {
      Write(file->WorkingFilePath(), UnitText(static_cast<int>(file->Id()), r));
      file->CheckInFile(nullptr, user, kScmReleaseLock, 0, 0, 0, 0, 0, "round " + std::to_string(r),
                        "", "", 0, ScmDateTime::Unset());
    }
    set.Commit();
  }
  auto t2 = Clock::now();
  std::printf("generate: %zu units with %d revisions: %.1f s\n", firsts.size(), revisions,
              Ms(t1, t2) / 1000);
  Write(work + "\\Long.pas", UnitText(0, 1));
  ScmFile* longFile =
      d.AddFile(nullptr, user, root, "Long.pas", 1, "", "first", "", 0, 0, 0, 0, 0, 0, 0);
  for (int r = 2; r <= longRevisions; ++r) {
    Write(longFile->WorkingFilePath(), UnitText(0, r));
    longFile->CheckInFile(nullptr, user, kScmReleaseLock, 0, 0, 0, 0, 0,
                          "change " + std::to_string(r), "", "", 0, ScmDateTime::Unset());
  }
  auto t3 = Clock::now();
  std::printf("generate: Long.pas with %d revisions: %.1f s\n", longRevisions, Ms(t2, t3) / 1000);
  return 0;
}

void PumpUntil(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (!done())
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Figure(const char* what, double ms, double target) {
  std::printf("%-58s %8.0f ms   target %5.0f ms   %s\n", what, ms, target,
              ms <= target ? "met" : "MISSED");
}

int Measure(const std::string& folder, int argc, char** argv) {
  const int rounds = Option(argc, argv, "--rounds", 5);
  const std::string locator = folder + "\\Big.cvp";
  // The password this process already knows: the log on is silent, as for
  // a user who logged on in the IDE a moment ago.
  LastUserName = "bench";
  CredentialCache.Store(locator, "bench", "bench");

  WorkstationWindow window;
  if (!window.Create(GetModuleHandleA(nullptr)))
    return 1;
  ShowWindow(window.Handle(), SW_SHOWNORMAL);
  window.SetShowBelow(true);
  auto t0 = Clock::now();
  if (!window.Open(locator)) {
    std::fprintf(stderr, "cannot open %s\n", locator.c_str());
    return 1;
  }
  auto t1 = Clock::now();
  PumpUntil([&] { return window.FilesListed(); });
  auto t2 = Clock::now();
  size_t rows = window.ShownRows().size();
  PumpUntil([&] { return !window.Listing(); });
  auto t3 = Clock::now();
  std::printf("opened %s: %zu files listed with their states\n", locator.c_str(), rows);
  std::printf("  (open and log on %.0f ms, listing %.0f ms)\n", Ms(t0, t1), Ms(t1, t2));
  Figure("project opened, every file listed with its state", Ms(t0, t2), 1000);
  Figure("... and with every file's last check-in (user, time, comment)", Ms(t0, t3), 1000);

  // One folder's list, as a click in the tree gives it.
  std::vector<double> folderTimes;
  ScmSubproject* first = window.Project()->RootSubproject()->Children().front();
  ScmSubproject* second = window.Project()->RootSubproject()->Children().back();
  window.SetShowBelow(false);
  PumpUntil([&] { return !window.Listing(); });
  for (int i = 0; i < rounds; ++i) {
    auto a = Clock::now();
    window.SelectSubproject(i % 2 ? first : second);
    PumpUntil([&] { return !window.Listing(); });
    folderTimes.push_back(Ms(a, Clock::now()));
  }
  Figure("a folder selected, its files listed", Median(folderTimes), 1000);

  ScmFile* longFile = window.Project()->RootSubproject()->FindFileByName("Long.pas");
  if (!longFile) {
    std::fprintf(stderr, "Long.pas is not in the project\n");
    return 1;
  }
  std::vector<double> historyTimes, diffTimes;
  int revisions = 0;
  size_t changed = 0;
  for (int i = 0; i < rounds; ++i) {
    auto a = Clock::now();
    HistoryDialog history(longFile, window.User());
    history.Create(window.Handle());
    revisions = static_cast<int>(
        SendMessageA(GetDlgItem(history.Handle(), IDC_WS_REVISIONS), LVM_GETITEMCOUNT, 0, 0));
    auto b = Clock::now();
    std::string title;
    std::vector<DiffRow> diff;
    {
      fw::LockGuard guard(SessionLock);
      int tip = longFile->TipRevisionNumber();
      diff = CompareRevisions(longFile, tip - 1, tip, title);
    }
    changed = ChangedRowCount(diff);
    DiffDialog dialog(title, std::move(diff));
    dialog.Create(history.Handle());
    UpdateWindow(dialog.Handle());
    auto c = Clock::now();
    dialog.DestroyWindow();
    history.DestroyWindow();
    historyTimes.push_back(Ms(a, b));
    diffTimes.push_back(Ms(a, c));
  }
  std::printf("Long.pas: %d revisions in the history, %zu lines differ in the newest diff\n",
              revisions, changed);
  std::printf("  (history dialog filled %.0f ms)\n", Median(historyTimes));
  Figure("history of a file of 1,000 revisions and its newest diff", Median(diffTimes), 200);
  DestroyWindow(window.Handle());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: workstation-bench generate|measure FOLDER [options]\n");
    return 2;
  }
  std::string what = argv[1], folder = argv[2];
  try {
    return what == "generate" ? Generate(folder, argc, argv) : Measure(folder, argc, argv);
  } catch (ScmException* e) {
    std::fprintf(stderr, "%s\n", e->ErrorString().c_str());
    e->Release();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  return 1;
}
