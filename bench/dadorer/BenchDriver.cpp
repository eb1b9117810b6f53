// Benchmark driver for the project library: times the engine's side of each
// workload of bench/dadorer/run.sh through the public classes, on the files
// that bench-tools made.
//
// Every timing is printed as one line "RESULT <key> <value>", which the script
// collects; anything else goes to stderr.
//
//   add PROJ WORK N                  create a project, add N files one by one
//   checkin PROJ WORK N              check in N (edited) files one by one
//   checkout PROJ WORK N             delete and check out N files one by one
//   candidates PROJ WORK N EDITED    find check-in candidates, warm
//   history PROJ WORK REVDIR REVS    check in REVS revisions of one file,
//                                    then time check-out of oldest and tip
//   open-memory PROJ                 peak memory of opening the project (child)
//
// BENCH_COMPRESSION=0 makes the projects it creates store without
// compression, and adds "_plain" to every key.
#include <dadorer/Dadorer.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchProject.h"

using namespace bench;

namespace {

std::uintmax_t TreeBytes(const fs::path& p) {
  std::uintmax_t total = 0;
  if (fs::is_regular_file(p))
    return fs::file_size(p);
  if (!fs::exists(p))
    return 0;
  for (auto& e : fs::recursive_directory_iterator(p))
    if (e.is_regular_file())
      total += e.file_size();
  return total;
}

int Run(int argc, char** argv) {
  if (argc < 2)
    Die("usage: see the head of BenchDriver.cpp");
  std::string cmd = argv[1];
  auto need = [&](int n) {
    if (argc < n + 2)
      Die(cmd + ": " + std::to_string(n) + " arguments expected");
  };

  if (cmd == "add") {
    need(3);
    Project p;
    Create(p, argv[2], argv[3]);
    ScmSubproject* root = p.dadorer->RootSubproject();
    std::size_t n = Num(argv[4]);
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < n; ++i)
      p.dadorer->AddFile(&p.notify, p.user, root, FileName(i), 1, "", "bench add", "", 0, 0, 0, 0,
                         0, 0, 0);
    Result(Key("add_total"), Since(t0));
    return 0;
  }
  if (cmd == "checkin" || cmd == "checkout") {
    need(3);
    Project p;
    Open(p, argv[2]);
    fs::path work = argv[3];
    std::size_t n = Num(argv[4]);
    std::vector<ScmFile*> files;
    for (std::size_t i = 0; i < n; ++i)
      files.push_back(FileOf(p, work, FileName(i)));
    if (cmd == "checkout")
      for (std::size_t i = 0; i < n; ++i)
        fs::remove(work / FileName(i));
    auto t0 = Clock::now();
    for (ScmFile* f : files)
      if (!(cmd == "checkin" ? CheckIn(p, f) : CheckOut(p, f, 0)))
        Die(cmd + " refused");
    Result(Key(cmd + "_total"), Since(t0));
    return 0;
  }
  if (cmd == "candidates") {
    need(4);
    Project p;
    Open(p, argv[2]);
    fs::path work = argv[3];
    std::size_t edited = Num(argv[5]);
    std::vector<ScmFile*> files = p.dadorer->RootSubproject()->Files();
    // An edit that keeps size and time stamp, made right after a check-in
    // and a look at the file, as an editor does within one tick of a coarse
    // clock: only the content tells it apart.
    ScmFile* racy = FileOf(p, work, FileName(Num(argv[4]) - 1));
    const std::string path = racy->WorkingFilePath();
    std::string content = ReadFile(path);
    content[content.size() / 2] ^= 1;
    WriteFile(path, content);
    if (!CheckIn(p, racy))
      Die("check-in refused");
    struct stat checkedIn {};
    ::stat(path.c_str(), &checkedIn);
    if (racy->IsCheckInCandidate())
      Die("a file just checked in is a candidate");
    content[content.size() / 2 + 1] ^= 1;
    WriteFile(path, content);
    struct timespec times[2] = {checkedIn.st_atim, checkedIn.st_mtim};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);

    std::size_t found = 0;
    for (ScmFile* f : files)
      found += f->IsCheckInCandidate() ? 1 : 0;  // warm up
    found = 0;
    auto t0 = Clock::now();
    for (ScmFile* f : files)
      found += f->IsCheckInCandidate() ? 1 : 0;
    Result(Key("candidates_total"), Since(t0));
    Result(Key("candidates_found"), static_cast<double>(found));
    Result(Key("candidates_expected"), static_cast<double>(edited + 1));
    Result(Key("candidates_racy_found"), racy->IsCheckInCandidate() ? 1 : 0);
    return 0;
  }
  if (cmd == "history") {
    need(4);
    Project p;
    fs::path work = argv[3], revs = argv[4];
    std::size_t n = Num(argv[5]);
    Create(p, argv[2], work);
    fs::path working = work / "history.pas";
    WriteFile(working, ReadFile(revs / RevName(1)));
    ScmFile* f = p.dadorer->AddFile(&p.notify, p.user, p.dadorer->RootSubproject(), "history.pas",
                                    1, "", "first", "", 0, 0, 0, 0, 0, 0, 0);
    for (std::size_t r = 2; r <= n; ++r) {
      WriteFile(working, ReadFile(revs / RevName(r)));
      if (!CheckIn(p, f))
        Die("check-in refused");
    }
    std::string vault = p.dadorer->VaultPath();
    std::uintmax_t db = TreeBytes(fs::path(argv[2])), packs = TreeBytes(vault);
    Result(Key("history_vault_bytes"), static_cast<double>(db + packs));
    Result(Key("history_project_file_bytes"), static_cast<double>(db));
    Result(Key("history_vault_folder_bytes"), static_cast<double>(packs));
    // Each check-out in a session of its own, so that no content a session
    // keeps from an earlier check-out spares the rebuilding being measured.
    const int rounds = 8;
    const int tip = f->TipRevisionNumber();
    const fs::path projectFile = argv[2];
    for (int which : {1, tip}) {
      double total = 0;
      for (int i = 0; i < rounds; ++i) {
        Project fresh;
        Open(fresh, projectFile);
        ScmFile* g = FileOf(fresh, work, "history.pas");
        fs::remove(working);
        auto t0 = Clock::now();
        if (!CheckOut(fresh, g, which))
          Die("check-out refused");
        total += Since(t0);
      }
      Result(Key(which == 1 ? "history_checkout_oldest" : "history_checkout_tip"), total / rounds);
    }
    if (ReadFile(working) != ReadFile(revs / RevName(n)))
      Die("the tip checked out differs from the last revision");
    return 0;
  }
  if (cmd == "open-child") {
    need(1);
    Project p;
    Open(p, argv[2]);
    std::size_t files = p.dadorer->RootSubproject()->Files().size();
    std::printf("RESULT open_files %zu\n", files);
    return 0;
  }
  if (cmd == "open-memory") {
    need(1);
    pid_t pid = ::fork();
    if (pid < 0)
      Die("fork failed");
    if (pid == 0) {
      ::execl("/proc/self/exe", argv[0], "open-child", argv[2], static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    if (::wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      Die("opening the project failed");
    Result(Key("open_maxrss_bytes"), static_cast<double>(ru.ru_maxrss) * 1024.0);
    return 0;
  }
  Die("unknown command " + cmd);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (ScmException* e) {
    std::fprintf(stderr, "dadorer-bench: %s\n", e->ErrorString().c_str());
    e->Release();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dadorer-bench: %s\n", e.what());
  }
  return 1;
}
