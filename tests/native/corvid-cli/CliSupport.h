// Runs the corvid program as a user does: its own process, a working
// folder, environment variables, no terminal (a new session), standard
// output and error kept apart.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace clitest {

namespace fs = std::filesystem;

// Runs the program under test in a child process and gives back its exit code and captured output.
// A Cli holds what a test may change between runs, `env` and `cwd`, and a scratch folder that
// receives the two output streams. Start forks and executes, Wait polls for the end and reads the
// streams back, and Run does both. The stream files have fixed names, so a started run must be
// collected before the same Cli starts another.
struct Result {
  int rc = -1;
  std::string out, err;
};

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void Spit(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

class Cli {
 public:
  explicit Cli(fs::path scratch) : scratch_(std::move(scratch)) {
    fs::create_directories(scratch_);
    // A state folder of its own (the workspace record, the servers the
    // user trusts): servers of earlier runs met on the same port are not
    // this test's.
    env["XDG_STATE_HOME"] = (scratch_ / "state").string();
  }
  std::map<std::string, std::string> env = {{"CORVID_USER", "alice"},
                                            {"CORVID_PASSWORD", "alice-pw"}};
  fs::path cwd;

  // Starts corvid; returns its pid (Wait collects it).
  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> all = {CORVID_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      std::string key = kv.substr(0, kv.find('='));
      // A variable the test sets replaces the inherited one: with both in
      // the block, the program would read the first, the inherited one.
      if (key.rfind("CORVID_", 0) == 0 || key == "EDITOR" || key == "VISUAL" || env.count(key))
        continue;
      envText.push_back(kv);
    }
    for (auto& [k, v] : env)
      envText.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& a : all)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : envText)
      envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string outPath = (scratch_ / "out").string(), errPath = (scratch_ / "err").string();
    std::string dir = cwd.empty() ? scratch_.string() : cwd.string();
    pid_t pid = fork();
    if (pid == 0) {
      setsid();  // no controlling terminal: no password prompt
      int in = ::open("/dev/null", O_RDONLY);
      int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (chdir(dir.c_str()) != 0)
        _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (pid < 0)
      throw std::runtime_error("fork failed");
    return pid;
  }

  Result Wait(pid_t pid) {
    int status = 0;
    Result r;
    for (int i = 0; i < 1200; ++i) {  // 120 s
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // A death by signal is reported as shells do: SIGKILL, 9, gives 137.
        r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = Slurp(scratch_ / "out");
        r.err = Slurp(scratch_ / "err");
        return r;
      }
      // The first 50 polls are 2 ms apart, so short runs return quickly.
      std::this_thread::sleep_for(std::chrono::milliseconds(i < 50 ? 2 : 100));
    }
    // Killed and then collected, so neither a running process nor a zombie outlives the failure.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    throw std::runtime_error("corvid did not end");
  }

  Result Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

 private:
  fs::path scratch_;
};

inline fs::path FreshDir(const std::string& tag) {
  static int n = 0;
  fs::path d = fs::temp_directory_path() /
               ("corvid-cli-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++n));
  // The process id may have been used before, so an old folder of that name is cleared.
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

}  // namespace clitest
