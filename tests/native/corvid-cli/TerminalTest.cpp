// corvid at a terminal (a pseudo-terminal here): the password prompt does
// not echo, an import draws its progress bar, which a pipe never gets, and
// escape sequences a project holds are shown escaped, and a server that
// only the working folder names is trusted on a yes only.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>

#include <optional>

#include "CliSupport.h"
#ifdef CORVID_SERVER_EXE
#include "ServerProcess.h"
#endif

using namespace clitest;

namespace {

// The environment a command sees, for one test: set now, restored after.
struct ScopedEnv {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
  }
};

// Runs corvid on a new pseudo-terminal, answering each "Password" or
// "Again" prompt with `password` (and "Trust this server?" with `trust`);
// returns everything the terminal showed. `state`: the user's state folder.
Result RunOnTerminal(const std::vector<std::string>& args, const fs::path& cwd,
                     const std::string& password, const std::string& trust = "n",
                     const fs::path& state = {}) {
  std::vector<std::string> all = {CORVID_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0)
      _exit(126);
    unsetenv("CORVID_PASSWORD");
    setenv("CORVID_USER", "alice", 1);
    if (!state.empty())
      setenv("XDG_STATE_HOME", state.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0)
    throw std::runtime_error("forkpty failed");
  Result r;
  std::size_t answered = 0, trusted = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0)
        break;  // the program closed the terminal
      r.out.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t prompts = 0;
    for (const char* word : {"Password", "Again"})
      for (std::size_t at = r.out.find(word); at != std::string::npos;
           at = r.out.find(word, at + 1))
        ++prompts;
    for (; answered < prompts; ++answered) {
      std::string line = password + "\n";
      if (write(master, line.data(), line.size()) < 0)
        break;
    }
    std::size_t questions = 0;
    for (std::size_t at = r.out.find("Trust this server?"); at != std::string::npos;
         at = r.out.find("Trust this server?", at + 1))
      ++questions;
    for (; trusted < questions; ++trusted) {
      std::string line = trust + "\n";
      if (write(master, line.data(), line.size()) < 0)
        break;
    }
  }
  int status = 0;
  // A program still running now waits for something that never comes: a
  // failure, reported as such rather than a hung test.
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(CliTerminal, SilentPromptAndProgressBar) {
  fs::path root = FreshDir("tty");
  fs::path work = root / "work";
  fs::create_directories(work);
  for (int i = 0; i < 40; ++i)
    Spit(work / ("f" + std::to_string(i) + ".txt"), "x\n");
  Result r = RunOnTerminal({"create", "Demo"}, work, "Secret-pw-1");
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("Again: "), std::string::npos) << "a new password is asked twice";
  EXPECT_EQ(r.out.find("Secret-pw-1"), std::string::npos) << "echoed: " << r.out;

  r = RunOnTerminal({"import"}, work, "Secret-pw-1");
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.out.find("Secret-pw-1"), std::string::npos) << "echoed: " << r.out;
  EXPECT_NE(r.out.find("\rimporting [##############################] 40/40"), std::string::npos)
      << r.out;

  r = RunOnTerminal({"status"}, work, "wrong");
  EXPECT_EQ(r.rc, 1) << r.out;

  // Return alone at the prompt for a new project's password makes none.
  fs::create_directories(root / "other");
  r = RunOnTerminal({"create", "Other"}, root / "other", "");
  EXPECT_EQ(r.rc, 1) << r.out;
  EXPECT_NE(r.out.find("an empty password is not taken"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(root / "Other.cvp"));
  // Piped, the same import draws nothing (see CliLocal.ImportStatus...).
  fs::remove_all(root);
}

#ifdef CORVID_SERVER_EXE
// Large content through a server at a terminal: the import and the
// check-out show the files and the megabytes done; piped, neither draws.
TEST(CliTerminal, ProgressShowsFilesAndBytesThroughAServer) {
  fs::path root = FreshDir("tty-server");
  fs::path work = root / "work";
  fs::create_directories(work);
  Spit(work / "Big.bin", std::string(5u << 20, '\x01'));
  Spit(work / "A.pas", "unit A;\nend.\n");
  Spit(work / "B.pas", "unit B;\nend.\n");
  servertest::ServerProcess server(root, 0, {});
  Spit(root / "pw", "alice-pw\n");
  ASSERT_EQ(server.Admin({"create-project", "Demo", "--admin", "alice", "--password-file",
                          (root / "pw").string(), "--working-dir", work.string() + "/"}),
            0);
  ScopedEnv env;
  env.Set("CORVID_SERVER", "127.0.0.1:" + std::to_string(server.Port()));
  env.Set("CORVID_PROJECT", "Demo");
  Result r = RunOnTerminal({"import"}, work, "alice-pw");
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("\rimporting [##############################] 3/3, 5/5 MB"),
            std::string::npos)
      << r.out;
  fs::remove(work / "Big.bin");
  fs::remove(work / "A.pas");
  r = RunOnTerminal({"checkout"}, work, "alice-pw");
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("checking out [##############################] 3/3, 5 MB"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(fs::file_size(work / "Big.bin"), 5u << 20);

  Cli cli(root / "io");
  cli.cwd = work;
  cli.env["CORVID_SERVER"] = "127.0.0.1:" + std::to_string(server.Port());
  cli.env["CORVID_PROJECT"] = "Demo";
  cli.env["CORVID_USER"] = "alice";
  cli.env["CORVID_PASSWORD"] = "alice-pw";
  fs::remove(work / "Big.bin");
  Result piped = cli.Run({"checkout"});
  ASSERT_EQ(piped.rc, 0) << piped.err;
  EXPECT_EQ(piped.err.find("checking out ["), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find(" MB"), std::string::npos) << piped.err;
  fs::remove_all(root);
}
#endif

// A comment that would clear the screen and retitle the window is shown as
// text on the terminal too.
TEST(CliTerminal, EscapesInACommentAreShownAsText) {
  fs::path root = FreshDir("tty-esc");
  fs::path work = root / "work";
  fs::create_directories(work);
  Spit(work / "a.txt", "x\n");
  ASSERT_EQ(RunOnTerminal({"create", "Demo", "--no-security"}, work, "pw").rc, 0);
  ASSERT_EQ(RunOnTerminal({"import", "-m", "in\x1b[2J\x1b]0;owned\x07"}, work, "pw").rc, 0);
  Result r = RunOnTerminal({"log"}, work, "pw");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("in\\x1b[2J\\x1b]0;owned\\x07"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  fs::remove_all(root);
}

#ifdef CORVID_SERVER_EXE
TEST(CliTerminal, AServerNamedOnlyByTheFolderIsTrustedOnAYesOnly) {
  fs::path root = FreshDir("tty-trust");
  fs::path work = root / "work";
  fs::create_directories(work);
  servertest::ServerProcess server(root);
  Spit(root / "pw", "alice-pw\n");
  ASSERT_EQ(server.Admin({"create-project", "Demo", "--admin", "alice", "--password-file",
                          (root / "pw").string(), "--working-dir", work.string() + "/"}),
            0);
  Spit(work / ".corvid", "server=127.0.0.1:" + std::to_string(server.Port()) + "\nproject=Demo\n");
  fs::path state = root / "state";
  Result r = RunOnTerminal({"status"}, work, "alice-pw", "", state);  // No is the default
  EXPECT_NE(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("SHA256:"), std::string::npos) << "the fingerprint is shown: " << r.out;
  EXPECT_NE(r.out.find("not trusted"), std::string::npos) << r.out;
  EXPECT_EQ(server.Log().find(" user \""), std::string::npos) << server.Log();

  r = RunOnTerminal({"status"}, work, "alice-pw", "y", state);
  EXPECT_EQ(r.rc, 0) << r.out;
  r = RunOnTerminal({"status"}, work, "alice-pw", "n", state);  // known now: no question
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.out.find("Trust this server?"), std::string::npos) << r.out;
}
#endif

}  // namespace
