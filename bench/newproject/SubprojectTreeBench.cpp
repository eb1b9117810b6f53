// Times BuildSubprojectTree, the subproject tree of a new project, for a
// folder tree of 500 and one of 2,000 folders in one run, on a local project
// file and on a project of a corvid-server on loopback.
//
// Usage: newproject_bench <scratch folder> [corvid-server.exe]
// Prints one line per tree and, per kind of project, the best time per
// folder of each size and a "ratio" line: the best time for 2,000 folders
// over the best mean time for 500 (linear gives 4).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <dadorer/ScmTesting.h>

#include "framework/Framework.h"
#include "newproject/NewDadorerDialog.h"
#include "session/Globals.h"

namespace {

void MakeTree(const std::string& base, int tops, int children) {
  CreateDirectoryA(base.c_str(), nullptr);
  for (int i = 0; i < tops; ++i) {
    std::string top = base + "\\T" + std::to_string(i);
    CreateDirectoryA(top.c_str(), nullptr);
    for (int j = 0; j < children; ++j)
      CreateDirectoryA((top + "\\S" + std::to_string(j)).c_str(), nullptr);
  }
}

struct Server {
  PROCESS_INFORMATION pi{};
  unsigned port = 0;
  bool Start(const std::string& exe, const std::string& root) {
    CreateDirectoryA(root.c_str(), nullptr);
    std::string portFile = root + "\\port";
    DeleteFileA(portFile.c_str());
    std::string cmd = "\"" + exe + "\" --root \"" + root + "\\srv\" --listen 127.0.0.1:0 " +
                      "--allow-remote-create --port-file \"" + portFile + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
      return false;
    for (int i = 0; i < 600 && GetFileAttributesA(portFile.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
      Sleep(100);
    Sleep(100);
    std::ifstream in(portFile);
    return static_cast<bool>(in >> port);
  }
  ~Server() {
    if (pi.hProcess) {
      TerminateProcess(pi.hProcess, 0);
      WaitForSingleObject(pi.hProcess, 10000);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
};

// One case: a new project whose working folder holds the tree, then the
// timed tree. Returns the seconds, or a negative value on failure.
double RunCase(const std::string& scratch, const std::string& tag, int tops, int children,
               const Server* server) {
  std::string work = scratch + "\\" + tag + " work";
  MakeTree(work, tops, children);
  std::unique_ptr<ScmDadorer> project;
  try {
    if (server) {
      ScmServerConnection c;
      c.SetServerDescription("loopback");
      c.SetServerName("127.0.0.1");
      c.SetServerProtocol("ncacn_ip_tcp");
      c.SetServerEndpoint(std::to_string(server->port));
      ScmServerDadorer target(tag, tag + ".cvp", c);
      project = std::make_unique<ScmDadorer>(nullptr, target, work, "admin", "secret1", 0, -1, 0);
    } else {
      std::string store = scratch + "\\" + tag + " store\\";
      CreateDirectoryA(store.c_str(), nullptr);
      project = std::make_unique<ScmDadorer>(nullptr, tag, work, tag + ".cvp", store, "admin",
                                             "secret1", 0, -1, 0);
    }
    NewDadorerDialog dialog(nullptr, true);
    ScmUser* admin = project->GetFirstUser(1);
    auto start = std::chrono::steady_clock::now();
    dialog.BuildSubprojectTree(project->RootSubproject(), nullptr, admin);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t made = 0;
    std::vector<ScmSubproject*> todo{project->RootSubproject()};
    while (!todo.empty()) {
      ScmSubproject* s = todo.back();
      todo.pop_back();
      for (ScmSubproject* c : s->Children()) {
        ++made;
        todo.push_back(c);
      }
    }
    size_t folders = static_cast<size_t>(tops) * (children + 1);
    if (made != folders) {
      std::printf("%s: %zu subprojects for %zu folders\n", tag.c_str(), made, folders);
      return -1;
    }
    std::printf("%-16s %5zu folders: %8.2f s, %7.2f ms per folder\n", tag.c_str(), folders, seconds,
                seconds * 1000 / folders);
    std::fflush(stdout);
    return seconds;
  } catch (ScmException* e) {
    std::printf("%s: %s\n", tag.c_str(), e->ErrorString().c_str());
    e->Release();
    return -1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: newproject_bench <scratch folder> [corvid-server.exe]\n");
    return 2;
  }
  dadorer::testing::SetPasswordHashIterations(1000);
  StartLibrary(GetModuleHandleA(nullptr));
  fw::SetLibraryInstance(GetModuleHandleA(nullptr));
  std::string scratch = argv[1];
  CreateDirectoryA(scratch.c_str(), nullptr);
  int failures = 0;
  // A round is four trees of 500 folders and one of 2,000, so that both
  // sizes spend the same time on the clock and a busy machine's pauses fall
  // on them alike. Three rounds; the best round of each size counts.
  auto pair = [&](const char* kind, const Server* server) {
    double small = 0, large = 0;
    for (int round = 0; round < 3; ++round) {
      std::string tag = std::string(kind) + "-r" + std::to_string(round);
      double s = 0;
      for (int copy = 0; copy < 4; ++copy) {
        double one = RunCase(scratch, tag + "-500-" + std::to_string(copy), 20, 24, server);
        if (one <= 0) {
          ++failures;
          return;
        }
        s += one / 4;
      }
      double l = RunCase(scratch, tag + "-2000", 40, 49, server);
      if (l <= 0) {
        ++failures;
        return;
      }
      small = round == 0 ? s : std::min(small, s);
      large = round == 0 ? l : std::min(large, l);
    }
    std::printf("best %s: 500 folders %.2f ms per folder, 2000 folders %.2f ms per folder\n", kind,
                small * 1000 / 500, large * 1000 / 2000);
    std::printf("ratio %s %.2f\n", kind, large / small);
    std::fflush(stdout);
  };
  pair("local", nullptr);
  if (argc > 2) {
    Server server;
    if (server.Start(argv[2], scratch + "\\server")) {
      pair("remote", &server);
    } else {
      std::printf("remote: corvid-server did not start\n");
      ++failures;
    }
  }
  return failures ? 1 : 0;
}
