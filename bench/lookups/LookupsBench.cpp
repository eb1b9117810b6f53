// Time per file lookup (FindDadorerFile) over a project whose subproject
// tree mirrors its folders: a first pass with an empty folder cache and
// repeated passes with the cache filled. Windows only; run by run.sh.
//
//   lookups_bench <branches> <leaves per branch> <files per folder> [repeats]
//
// The project has a root folder with <branches> folders, each holding
// <leaves per branch> folders: 1 + b + b*l folders, each with <files per
// folder> files and a subproject of its own.
#include <windows.h>

#include <dadorer/ScmTesting.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fileops/Lookups.h"
#include "session/Globals.h"
#include "session/Session.h"
#include "session/WorkstationLauncher.h"

namespace {

// The counter's frequency is fixed while the system runs, so it is read once. The result is in
// seconds from an arbitrary start, so only differences count: at 10,000,000 ticks a second,
// 25,000,000 ticks give 2.5.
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

// Deletes depth first, because RemoveDirectoryA fails on a folder that still has entries. For a
// folder that does not exist the search handle is invalid and the removal fails quietly, so main
// can call this before anything is created.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::string name = data.cFileName;
      if (name == "." || name == "..")
        continue;
      std::string path = folder + "\\" + name;
      // DeleteFileA refuses a read-only file, so the attributes are reset first. The folder test
      // below uses the attributes the search returned, which this call does not change.
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileA(path.c_str());
    } while (FindNextFileA(find, &data));
    // An open search handle can keep the folder from going away, so it is closed before the
    // removal.
    FindClose(find);
  }
  RemoveDirectoryA(folder.c_str());
}

bool WriteSmallFile(const std::string& path, const std::string& text) {
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(out);
  return written == text.size();
}

// One timed question and its answer: the object AddFile returned for the path, later compared by
// pointer.
struct Lookup {
  std::string path;
  ScmFile* expected;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(
        stderr,
        "usage: lookups_bench <branches> <leaves per branch> <files per folder> [repeats]\n");
    return 2;
  }
  int branches = std::atoi(argv[1]), leaves = std::atoi(argv[2]), perFolder = std::atoi(argv[3]);
  int repeats = argc > 4 ? std::atoi(argv[4]) : 3;
  // Zero leaves is a valid tree, but each folder needs a file: lookups must not be empty for the
  // division in pass and for lookups.back(). With 3 branches, 4 leaves and 5 files there are 1 + 3
  // + 12 = 16 folders and 80 lookups.
  if (branches < 1 || leaves < 0 || perFolder < 1 || repeats < 1)
    return 2;

  dadorer::testing::SetPasswordHashIterations(1000);
  StartLibrary(GetModuleHandleA(nullptr));

  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  std::string base = std::string(temp) + "lookups bench " + std::to_string(GetCurrentProcessId());
  RemoveTree(base);
  CreateDirectoryA(base.c_str(), nullptr);
  std::string work = base + "\\Project Work";
  CreateDirectoryA(work.c_str(), nullptr);

  double setupStart = Now();
  int result = 0;
  std::vector<Lookup> lookups;
  try {
    auto* dadorer = new ScmDadorer(nullptr, "Bench", work, "Bench.cvp", base + "\\", "Admin",
                                   "secret1", 0, 0, 0);
    ScmUser* admin = dadorer->CurrentUser();
    g_pSession->SetProject(dadorer, admin);

    // Folders in depth-first order, each with its subproject.
    struct Folder {
      std::string path;
      ScmSubproject* subproject;
    };
    std::vector<Folder> folders;
    folders.push_back({work, dadorer->RootSubproject(nullptr)});
    for (int b = 0; b < branches; ++b) {
      std::string branch = work + "\\Branch " + std::to_string(b);
      CreateDirectoryA(branch.c_str(), nullptr);
      // The pointer is kept in bs rather than read back from folders, whose elements may move with
      // each push_back below.
      ScmSubproject* bs =
          dadorer->AddSubproject(nullptr, admin, folders[0].subproject,
                                 "Branch " + std::to_string(b), branch, 1, "", "", 0, "");
      folders.push_back({branch, bs});
      for (int l = 0; l < leaves; ++l) {
        std::string leaf = branch + "\\Leaf Folder " + std::to_string(l);
        CreateDirectoryA(leaf.c_str(), nullptr);
        folders.push_back(
            {leaf, dadorer->AddSubproject(nullptr, admin, bs, "Leaf Folder " + std::to_string(l),
                                          leaf, 1, "", "", 0, "")});
      }
    }
    for (const Folder& folder : folders) {
      for (int f = 0; f < perFolder; ++f) {
        std::string name = "Unit" + std::to_string(f) + ".pas";
        std::string path = folder.path + "\\" + name;
        WriteSmallFile(path, "unit Unit" + std::to_string(f) + ";\r\nend.\r\n");
        ScmFile* file = dadorer->AddFile(nullptr, admin, folder.subproject, name, 1, "", "", "", 0,
                                         0, 0, 0, 0, 0, 0);
        lookups.push_back({path, file});
      }
    }
    double setup = Now() - setupStart;

    Session* session = g_pSession;
    int wrong = 0;
    // Returns the mean seconds per lookup. Mismatches add up in wrong over all passes, so 80
    // lookups with 3 repeats are checked 320 times.
    auto pass = [&]() {
      double start = Now();
      for (const Lookup& lookup : lookups)
        if (FindDadorerFile(session, lookup.path) != lookup.expected)
          ++wrong;
      return (Now() - start) / static_cast<double>(lookups.size());
    };
    // Optional split of the cost into single steps, each run 200 times on the last folder; 0.004 s
    // for a loop prints as 20.0 us. It runs before the cache is cleared, so it cannot warm the
    // first pass.
    if (std::getenv("LOOKUPS_BENCH_PARTS")) {
      const Lookup& l = lookups.back();
      std::string dir = l.path.substr(0, l.path.rfind('\\'));
      double t0 = Now();
      for (int i = 0; i < 200; ++i)
        ShortPathOf(dir + "\\");
      double t1 = Now();
      for (int i = 0; i < 200; ++i)
        dadorer->RootSubproject(&ProductNotify);
      double t2 = Now();
      for (int i = 0; i < 200; ++i)
        folders.back().subproject->FindFile(l.path, 0);
      double t3 = Now();
      for (int i = 0; i < 200; ++i)
        folders.back().subproject->WorkingDir();
      double t4 = Now();
      std::printf("short %.1f root %.1f findfile %.1f workdir %.1f us\n", (t1 - t0) / 200 * 1e6,
                  (t2 - t1) / 200 * 1e6, (t3 - t2) / 200 * 1e6, (t4 - t3) / 200 * 1e6);
    }
    // The first pass must start from an empty cache and fill it for the repeated ones, so nothing
    // may look up a file between these two lines.
    session->SubprojectByFolder.clear();
    double first = pass();
    std::vector<double> again;
    for (int r = 0; r < repeats; ++r)
      again.push_back(pass());
    std::sort(again.begin(), again.end());
    // The median; for an even count the upper of the middle two, so 4 repeats take index 2.
    double repeated = again[again.size() / 2];

    std::printf(
        "folders %zu files %zu setup_s %.1f first_us %.2f repeated_us %.2f cache %zu wrong %d\n",
        folders.size(), lookups.size(), setup, first * 1e6, repeated * 1e6,
        session->SubprojectByFolder.size(), wrong);
    if (wrong)
      result = 1;
    session->Close();
  } catch (ScmException* e) {
    std::fprintf(stderr, "project library: %s\n", e->ErrorString().c_str());
    e->Release();
    result = 1;
  }
  RemoveTree(base);
  return result;
}
