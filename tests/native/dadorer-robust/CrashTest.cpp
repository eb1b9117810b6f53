// A writer process killed with SIGKILL at random moments during a long
// series of check-ins (some large enough to go to the vault's packs), lock
// changes and user changes. After every kill the project must pass the
// engine's own check (with PRAGMA integrity_check), and hold every change the
// writer acknowledged; a change in flight at the kill may be there whole or
// not at all.
//
// A kill keeps what the page cache holds, so it cannot show a pack write
// that was never flushed; the writer therefore also records the order of its
// pack writes, pack flushes and commits, and stops with an error at the
// first commit made while a pack held unflushed bytes.
//
// The writer reports on fd 3: "start <op>" before an operation and "ok <op>"
// once it has returned, so an "ok" line means the caller saw success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FaultInjection.h"
#include "RobustSupport.h"
#include <dadorer/ScmTesting.h>

#include "store/TestHooks.h"
#include "store/Verify.h"

namespace robust {

namespace {

void Say(const std::string& line) {
  std::string l = line + "\n";
  // One write per line: the reader never sees half a line, and a line
  // written before the kill is never lost (it sits in the pipe).
  if (::write(3, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
    std::_Exit(3);
}

// The operation just made committed nothing before the flush of what it
// wrote to a pack (and, when it was to write one, did write one).
void ExpectFlushedBeforeCommits(bool wrotePack) {
  OrderCheck order = CheckOrder();
  if (!order.problems.empty())
    throw std::runtime_error(order.problems.front());
  if (wrotePack && order.commitsAfterPackWrites == 0)
    throw std::runtime_error("a check-in of a large file committed no pack write");
  RecordOrder(true);
}

}  // namespace

int WriterMain(int argc, char** argv) {
  // argv: flag, project file, seed
  if (argc < 4)
    return 2;
  dadorer::testing::SetPasswordHashIterations(1000);
  // The workspace record beside the project, not in the user's own.
  dadorer::testing::SetWorkspaceRecordFolder((fs::path(argv[2]).parent_path() / "state").string());
  std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  std::string seed = argv[3];
  try {
    Session s;
    dadorer::testing::SetSqliteVfsName(kFaultVfsName);  // never armed: it records the order
    OpenProject(s, argv[2]);
    dadorer::testing::SetSqliteVfsName(nullptr);
    RecordOrder(true);
    std::vector<ScmFile*> files;
    for (int i = 0; i < kFiles; ++i)
      files.push_back(s.File(i));
    Say("ready");
    for (int op = 0;; ++op) {
      std::string stamp = seed + "-" + std::to_string(op);
      int i = static_cast<int>(rng() % kFiles);
      ScmFile* f = files[i];
      std::string fi = std::to_string(i);
      unsigned choice = rng() % 10;
      if (choice < 5) {
        if (f->LockHolderName() != kAdmin) {
          Say("start lock " + fi);
          if (!f->LockForUser(&s.notify, s.user, 0, "", 1))
            throw std::runtime_error("lock refused");
          ExpectFlushedBeforeCommits(false);
          Say("ok lock " + fi);
        }
        const bool large = rng() % 3 == 0;
        std::string content = large ? LargeContent(stamp) : Content(stamp);
        WriteFile(f->WorkingFilePath(), content);
        Say("start ci " + fi + (large ? " pack" : ""));
        if (!f->CheckInFile(&s.notify, s.user, kScmLeaveLock, 0, 0, 0, 0, 0, "edit " + stamp, "",
                            "", 0, ScmDateTime::Unset()))
          throw std::runtime_error("check-in refused");
        ExpectFlushedBeforeCommits(large);
        Say("ok ci " + fi + " " + std::to_string(f->TipRevisionNumber()) + " " +
            std::to_string(Crc(content)) + (large ? " pack" : ""));
      } else if (choice < 8) {
        bool mine = f->LockHolderName() == kAdmin;
        Say(std::string(mine ? "start unlock " : "start lock ") + fi);
        int done = mine ? f->UnlockForUser(&s.notify, s.user, 0, "")
                        : f->LockForUser(&s.notify, s.user, 0, "", 1);
        if (!done)
          throw std::runtime_error("lock change refused");
        ExpectFlushedBeforeCommits(false);
        Say(std::string(mine ? "ok unlock " : "ok lock ") + fi);
      } else if (choice < 9) {
        std::string name = "user" + stamp;
        Say("start user " + name);
        s.dadorer->AddUser(&s.notify, s.user, name, "pw-" + stamp, 0, 0, 0);
        ExpectFlushedBeforeCommits(false);
        Say("ok user " + name);
      } else {
        std::vector<ScmUser*> users = s.dadorer->Users();
        ScmUser* u = users[rng() % users.size()];
        std::string mail = "mail" + stamp;
        Say("start mail " + u->EntityName() + " " + mail);
        u->SetMailName(&s.notify, s.user, mail);
        ExpectFlushedBeforeCommits(false);
        Say("ok mail " + u->EntityName() + " " + mail);
      }
    }
  } catch (ScmException* e) {
    Say("error " + Describe(e));
  } catch (const std::exception& e) {
    Say(std::string("error ") + e.what());
  }
  return 1;
}

namespace {

// What the acknowledged operations say the project holds.
struct Model {
  struct Revision {
    int number = 0;
    std::uint32_t crc = 0;
  };
  std::map<int, Revision> tips;           // last acknowledged check-in per file
  std::map<int, std::string> lockHolder;  // per file: kAdmin or ""
  std::set<std::string> users;
  std::map<std::string, std::string> mail;

  // The operation in flight at the kill, if any.
  std::optional<std::string> pending;
};

struct Round {
  std::vector<std::string> lines;
  int status = 0;
  bool reachedReady = false;
};

// Starts a writer, kills it `delayUs` after it is ready, and collects what it said.
Round RunWriter(const fs::path& projectFile, unsigned seed, int delayUs) {
  Round round;
  int fds[2];
  // Close-on-exec, so no later writer inherits an earlier round's pipe.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string proj = projectFile.string(), seedText = std::to_string(seed);
  pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(fds[0]);  // first: it may be fd 3 itself
    if (fds[1] == 3)
      ::fcntl(3, F_SETFD, 0);
    else
      ::dup2(fds[1], 3), ::close(fds[1]);
    ::execl(exe.c_str(), exe.c_str(), kWriterFlag, proj.c_str(), seedText.c_str(),
            static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(fds[1]);
  std::string buffer;
  auto take = [&](int timeoutMs) {  // false at end of stream
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
      return true;
    char chunk[4096];
    ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n <= 0)
      return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos; buffer.erase(0, nl + 1)) {
      round.lines.push_back(buffer.substr(0, nl));
      if (round.lines.back() == "ready")
        round.reachedReady = true;
    }
    return true;
  };
  using Clock = std::chrono::steady_clock;
  // Bounded waits: a writer that never gets ready is killed after 60 s.
  auto deadline = Clock::now() + std::chrono::seconds(60);
  bool open = true;
  while (open && !round.reachedReady && Clock::now() < deadline)
    open = take(100);
  auto killAt = Clock::now() + std::chrono::microseconds(delayUs);
  while (open && round.reachedReady && Clock::now() < killAt) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(killAt - Clock::now()).count();
    open = take(static_cast<int>(left));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &round.status, 0);
  while (open)
    open = take(1000);
  ::close(fds[0]);
  return round;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;)
    w.push_back(s);
  return w;
}

int KillCount() {
  const char* env = std::getenv("DADORER_ROBUST_KILLS");
  int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : 200;
}

}  // namespace

TEST(CrashRecovery, WriterKilledAtRandomMomentsLosesNoAcknowledgedChange) {
  dadorer::testing::SetPasswordHashIterations(1000);
  std::mt19937 rng(4242);
  const int kills = KillCount();
  int ackedOps = 0, inFlight = 0, packCheckIns = 0, packCheckInsInFlight = 0;
  // A long run starts a fresh project now and then: the check after each
  // kill reads every revision, so one ever-growing project would make the
  // run's time grow with the square of its kills.
  constexpr int kKillsPerProject = 250;
  std::unique_ptr<TempDir> dir;
  fs::path project;
  Model model;
  for (int k = 0; k < kills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    if (k % kKillsPerProject == 0) {
      dir.reset();
      dir = std::make_unique<TempDir>("kill");
      project = dir->path() / "proj" / "robust.cvp";
      dadorer::testing::SetWorkspaceRecordFolder((project.parent_path() / "state").string());
      CreateProject(project, dir->path() / "work");
      model = Model{};
      model.lockHolder[1] = kAdmin;
      model.users = {kAdmin, "bob"};
    }
    // Mostly short delays, which land in the first operations and in the
    // commit paths; now and then a longer run.
    int delayUs =
        rng() % 8 == 0 ? static_cast<int>(rng() % 200000) : static_cast<int>(rng() % 25000);
    Round round = RunWriter(project, 1000 + static_cast<unsigned>(k), delayUs);
    ASSERT_TRUE(round.reachedReady)
        << "the writer did not start: " << (round.lines.empty() ? "" : round.lines.back());
    ASSERT_TRUE(WIFSIGNALED(round.status) && WTERMSIG(round.status) == SIGKILL)
        << "the writer ended by itself: " << round.lines.back();

    model.pending.reset();
    for (const std::string& line : round.lines) {
      auto w = Words(line);
      if (w.empty() || w[0] == "ready")
        continue;
      ASSERT_NE(w[0], "error") << line;
      std::string op = line.substr(w[0].size() + 1);
      if (w[0] == "start") {
        model.pending = op;
        continue;
      }
      model.pending.reset();
      ++ackedOps;
      if (w[1] == "ci") {
        model.tips[std::stoi(w[2])] = {std::stoi(w[3]),
                                       static_cast<std::uint32_t>(std::stoul(w[4]))};
        if (w.size() > 5 && w[5] == "pack")
          ++packCheckIns;
      } else if (w[1] == "lock")
        model.lockHolder[std::stoi(w[2])] = kAdmin;
      else if (w[1] == "unlock")
        model.lockHolder[std::stoi(w[2])] = "";
      else if (w[1] == "user")
        model.users.insert(w[2]);
      else if (w[1] == "mail")
        model.mail[w[2]] = w[3];
    }
    if (model.pending) {
      ++inFlight;
      auto pw = Words(*model.pending);
      if (pw.size() > 2 && pw[0] == "ci" && pw[2] == "pack")
        ++packCheckInsInFlight;
    }

    dadorer::VerifyReport report = dadorer::VerifyProject(project.string());
    if (!report.ok) {
      std::string all;
      for (auto& p : report.problems)
        all += "\n  " + p;
      FAIL() << "the project is inconsistent after a kill:" << all;
    }

    Session s;
    try {
      OpenProject(s, project);
      std::vector<std::string> pw =
          model.pending ? Words(*model.pending) : std::vector<std::string>{};
      for (int i = 0; i < kFiles; ++i) {
        ScmFile* f = s.File(i);
        if (auto t = model.tips.find(i); t != model.tips.end()) {
          ASSERT_GE(f->TipRevisionNumber(), t->second.number)
              << FileName(i) << ": acknowledged check-in lost";
          ASSERT_EQ(Crc(f->RevisionContent(t->second.number)), t->second.crc)
              << FileName(i) << " revision " << t->second.number;
        }
        std::string holder = f->LockHolderName();
        bool lockInFlight =
            pw.size() >= 2 && (pw[0] == "lock" || pw[0] == "unlock") && pw[1] == std::to_string(i);
        if (lockInFlight) {
          ASSERT_TRUE(holder.empty() || holder == kAdmin) << "half-made lock: '" << holder << "'";
          model.lockHolder[i] = holder;
        } else {
          ASSERT_EQ(holder, model.lockHolder[i])
              << FileName(i) << ": acknowledged lock change lost";
        }
      }
      for (const std::string& u : model.users)
        ASSERT_NE(s.dadorer->FindUser(u), nullptr) << "user " << u << " lost";
      if (pw.size() >= 2 && pw[0] == "user" && s.dadorer->FindUser(pw[1]))
        model.users.insert(pw[1]);
      for (const auto& [u, m] : model.mail) {
        ScmUser* user = s.dadorer->FindUser(u);
        ASSERT_NE(user, nullptr);
        bool mailInFlight = pw.size() >= 3 && pw[0] == "mail" && pw[1] == u;
        if (!mailInFlight) {
          ASSERT_EQ(user->MailName(), m) << "mail name of " << u << " lost";
        }
      }
      if (pw.size() >= 3 && pw[0] == "mail")
        model.mail[pw[1]] = s.dadorer->FindUser(pw[1])->MailName();
    } catch (ScmException* e) {
      FAIL() << "the project does not open after a kill: " << Describe(e);
    }
  }
  dadorer::testing::SetWorkspaceRecordFolder("");
  std::printf(
      "%d kills: %d acknowledged operations (%d check-ins to a pack), %d kills during an "
      "operation (%d during a check-in to a pack)\n",
      kills, ackedOps, packCheckIns, inFlight, packCheckInsInFlight);
  // The kills must have hit work in progress, and packs been written, or
  // the test proves little.
  EXPECT_GT(ackedOps, 0);
  EXPECT_GT(inFlight, 0);
  EXPECT_GT(packCheckIns, 0);
}

}  // namespace robust
