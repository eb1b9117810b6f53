// A real corvid-server started by a test: its own root folder, loopback
// only, a free port chosen by the system, its log kept in a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "remote/ProjectMemory.h"

extern char** environ;

namespace servertest {

namespace fs = std::filesystem;

// Each test meets its servers afresh. The process keeps the key each
// address proved (and whether it wanted encryption) for its lifetime, and
// the system may give a later test's server, with a key of its own, a port
// an earlier test's server had: its log on would be refused as a changed
// key.
class ForgetServersBetweenTests : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    dadorer::remote::ProjectMemory::ForgetAllForTests();
  }
};
inline const bool kServersForgottenBetweenTests = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetServersBetweenTests);
  return true;
}();

inline fs::path FreshDir(const std::string& tag) {
  static int n = 0;
  fs::path d = fs::temp_directory_path() /
               ("corvid-srv-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++n));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Runs a program to its end (bounded); returns its exit status.
inline int RunProgram(const std::vector<std::string>& args, const fs::path& output) {
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0)
    throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  for (int i = 0; i < 1200; ++i) {  // 120 s
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The corvid-server to start: this build's, or the one CORVID_TEST_SERVER
// names (to run the same tests against another build of the server).
inline std::string ServerExe() {
  const char* other = std::getenv("CORVID_TEST_SERVER");
  return other && *other ? other : CORVID_SERVER_EXE;
}

class ServerProcess {
 public:
  // `fileLimit`: when not 0, the server may have at most this many open
  // file handles.
  explicit ServerProcess(fs::path root, std::uint16_t port = 0, std::vector<std::string> extra = {},
                         unsigned fileLimit = 0)
      : root_(std::move(root)), fileLimit_(fileLimit) {
    Start(port, extra);
  }
  ~ServerProcess() { Stop(); }

  void Start(std::uint16_t port, const std::vector<std::string>& extra) {
    fs::path portFile = root_ / "port";
    fs::remove(portFile);
    std::vector<std::string> args = {ServerExe(),
                                     "--root",
                                     (root_ / "srv").string(),
                                     "--listen",
                                     "127.0.0.1:" + std::to_string(port),
                                     "--port-file",
                                     portFile.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::string log = LogPath().string();
    int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // The server ends with the test, even when the test dies first; it
      // keeps none of the test's own output channels.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent)
        _exit(127);
      dup2(nullFd, 0);
      dup2(nullFd, 1);
      dup2(logFd, 2);
      if (fileLimit_) {
        rlimit rl{fileLimit_, fileLimit_};
        setrlimit(RLIMIT_NOFILE, &rl);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    ::close(logFd);
    ::close(nullFd);
    if (pid_ < 0) {
      pid_ = 0;
      throw std::runtime_error("cannot start corvid-server");
    }
    for (int i = 0; i < 300 && !fs::exists(portFile); ++i) {  // 30 s
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        throw std::runtime_error("corvid-server ended at start: " + ReadAll(LogPath()));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::ifstream in(portFile);
    unsigned p = 0;
    if (!(in >> p))
      throw std::runtime_error("corvid-server did not report its port");
    port_ = static_cast<std::uint16_t>(p);
  }

  // SIGTERM, then wait (bounded) for the exit; returns the exit status.
  int Stop(int sig = SIGTERM) {
    if (!pid_)
      return exit_;
    kill(pid_, sig);
    int status = 0;
    for (int i = 0; i < 300; ++i) {  // 30 s
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = 0;
    exit_ = -1;
    return exit_;
  }

  // An administration command against this server's root.
  int Admin(std::vector<std::string> args) {
    args.insert(args.begin(), {ServerExe(), "admin", "--root", (root_ / "srv").string()});
    return RunProgram(args, root_ / "admin.log");
  }

  std::uint16_t Port() const { return port_; }
  fs::path LogPath() const { return root_ / "server.log"; }
  std::string Log() const { return ReadAll(LogPath()); }
  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
  unsigned fileLimit_ = 0;
  pid_t pid_ = 0;
  std::uint16_t port_ = 0;
  int exit_ = 0;
};

}  // namespace servertest
