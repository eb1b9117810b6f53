// Several connections to one project at once, as processes on several
// machines would hold them: each thread opens the project on its own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "TestSupport.h"
#include "store/Verify.h"

using namespace dadtest;

namespace {
// A barrier whose waits are bounded and which a failing party can break, so
// that a worker in trouble makes the test fail instead of hang. (std::barrier
// waits without a bound, and the atomic waits it is built on are not
// reliable everywhere: MinGW's libstdc++ 12 loses wake-ups under load.)
class Rendezvous {
 public:
  explicit Rendezvous(int parties) : m_parties(parties) {}
  // True once every party has arrived; false when one left or the others
  // did not come within the bound.
  bool ArriveAndWait() {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_broken)
      return false;
    long generation = m_generation;
    if (++m_arrived == m_parties) {
      m_arrived = 0;
      ++m_generation;
      m_changed.notify_all();
      return true;
    }
    bool done = m_changed.wait_for(hold, std::chrono::seconds(60),
                                   [&] { return m_generation != generation || m_broken; });
    if (m_generation != generation)
      return true;
    if (!done)
      Break(hold);
    return false;
  }
  void Leave() {
    std::unique_lock<std::mutex> hold(m_lock);
    Break(hold);
  }

 private:
  void Break(std::unique_lock<std::mutex>&) {
    m_broken = true;
    m_changed.notify_all();
  }
  std::mutex m_lock;
  std::condition_variable m_changed;
  const int m_parties;
  int m_arrived = 0;
  long m_generation = 0;
  bool m_broken = false;
};
}  // namespace

class ConcurrencyTest : public ProjectFixture {};

TEST_F(ConcurrencyTest, OfTwoUsersLockingAtOnceExactlyOneWins) {
  {
    auto d = Create();
    d->AddUser(&notify_, nullptr, "bob", "bob-pw", 0, 0, 0);
    AddText(*d, "race.txt", "contended\n");
  }
  constexpr int kRounds = 60;
  const char* users[2] = {"admin", "bob"};
  const char* passwords[2] = {"secret1", "bob-pw"};
  std::atomic<int> wins[kRounds] = {};
  std::atomic<int> failures{0};
  Rendezvous sync(2);
  auto worker = [&](int me) {
    try {
      ScmNotify quiet("t", kNotifySilent);
      ScmDadorer d(&quiet, projectPath_);
      d.Login(&quiet, users[me], passwords[me]);
      ScmFile* f = d.RootSubproject()->FindFileByName("race.txt");
      for (int round = 0; round < kRounds; ++round) {
        if (!sync.ArriveAndWait())
          break;  // both try together
        bool won = f->LockForUser(&quiet, nullptr, 0, "", 0) != 0;
        if (won)
          wins[round]++;
        // The winner holds the lock until the other has tried.
        if (!sync.ArriveAndWait())
          break;
        if (won && !f->UnlockForUser(&quiet, nullptr, 0, ""))
          failures++;
        if (!sync.ArriveAndWait())
          break;
      }
    } catch (ScmException* e) {
      ADD_FAILURE() << users[me] << ": " << e->ErrorString();
      e->Release();
      failures++;
      sync.Leave();  // the other worker stops too instead of waiting for this one
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  // A round the workers did not finish together shows here as no winner.
  for (int r = 0; r < kRounds; ++r)
    EXPECT_EQ(wins[r].load(), 1) << "round " << r;
  EXPECT_TRUE(dadorer::VerifyProject(projectPath_).ok);
}

TEST_F(ConcurrencyTest, ParallelCheckInsOfDifferentFilesAllLand) {
  {
    auto d = Create();
    for (int i = 0; i < 4; ++i)
      AddText(*d, "p" + std::to_string(i) + ".txt", "0\n");
  }
  constexpr int kEach = 15;
  std::atomic<int> failures{0};
  auto worker = [&](int me) {
    try {
      ScmNotify quiet("t", kNotifySilent);
      ScmDadorer d(&quiet, projectPath_);
      d.Login(&quiet, "admin", "secret1");
      std::string name = "p" + std::to_string(me) + ".txt";
      ScmFile* f = d.RootSubproject()->FindFileByName(name);
      for (int i = 1; i <= kEach; ++i) {
        WriteFile(work_ + name, std::to_string(i) + "\n");
        f->CheckInFile(&quiet, nullptr, 2, 0, 0, 0, 0, 0, "", "", "", 0, ScmDateTime::Unset());
      }
    } catch (ScmException* e) {
      ADD_FAILURE() << e->ErrorString();
      e->Release();
      failures++;
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back(worker, i);
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  auto d = Open();
  for (ScmFile* f : d->RootSubproject()->Files())
    EXPECT_EQ(f->RevisionCount(), kEach + 1) << f->EntityName();
  EXPECT_TRUE(dadorer::VerifyProject(projectPath_).ok);
}

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

// Two real processes contend for one lock many times. Whoever holds the lock
// writes its name into a marker file and checks that nobody else's name is
// there, which would mean the other process believed it held the lock too.
TEST_F(ConcurrencyTest, TwoProcessesNeverHoldOneLockTogether) {
  {
    auto d = Create();
    d->AddUser(&notify_, nullptr, "bob", "bob-pw", 0, 0, 0);
    AddText(*d, "race.txt", "contended\n");
  }
  const std::string marker = root_ + "holder";
  WriteFile(marker, "");
  auto run = [&](const char* user, const char* password) -> int {
    int violations = 0, wins = 0;
    try {
      ScmNotify quiet("t", kNotifySilent);
      ScmDadorer d(&quiet, projectPath_);
      d.Login(&quiet, user, password);
      ScmFile* f = d.RootSubproject()->FindFileByName("race.txt");
      // Bounded: at most 3000 tries, and done after 40 wins.
      for (int i = 0; i < 3000 && wins < 40; ++i) {
        if (!f->LockForUser(&quiet, nullptr, 0, "", 0)) {
          usleep(100);
          continue;
        }
        ++wins;
        if (!ReadFile(marker).empty())
          ++violations;
        { std::ofstream(marker, std::ios::trunc) << user; }
        usleep(200);
        if (ReadFile(marker) != user)
          ++violations;
        { std::ofstream(marker, std::ios::trunc); }
        if (!f->UnlockForUser(&quiet, nullptr, 0, ""))
          ++violations;
        usleep(500);  // give the other side its chance
      }
    } catch (ScmException* e) {
      e->Release();
      return 100;
    }
    return wins == 0 ? 101 : violations;
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    _exit(run("bob", "bob-pw"));
  int mine = run("admin", "secret1");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child saw the lock held by both";
  EXPECT_EQ(mine, 0);
  EXPECT_TRUE(dadorer::VerifyProject(projectPath_).ok);
}
#endif
