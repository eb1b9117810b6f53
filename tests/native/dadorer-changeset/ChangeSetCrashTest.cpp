// A writer process killed with SIGKILL at random moments while it commits
// change sets. Each set checks in every file (some large enough for the
// vault packs), adds one file and moves a lock. After each kill the project
// must pass the engine's own check, hold every acknowledged set, and hold
// the set in flight whole or not at all: every file's tip carries the same
// set's comment, and the added file of a set exists exactly when its tips do.
//
// The writer is this program started with a flag; it reports "ok <set>" on
// fd 3 once a set's commit has returned.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dadorer/Dadorer.h"
#include "dadorer/ScmTesting.h"
#include "store/Verify.h"

namespace {

namespace sfs = std::filesystem;
// Kills a writer process again and again while it commits numbered change sets, and checks after
// each kill that the project holds whole sets only. The test creates set 0, then each round starts
// this same program through RunWriter, which reads the writer's lines from a pipe and kills it
// after a random delay. The set number ties both sides together: it is in the check-in comments,
// the added file's name and the file contents, so the test can work out from one stored comment
// what everything else must be. The next round continues after the last stored set.
constexpr const char* kFlag = "--changeset-writer";
constexpr int kFiles = 5;

std::string Name(int i) {
  return "unit" + std::to_string(i) + ".pas";
}
// The bytes follow from the file and set numbers alone, through a xorshift generator, so the test
// can rebuild what a killed writer stored without any record of it.
std::string Content(int file, int set) {
  std::string s;
  unsigned x = 2463534242u ^ static_cast<unsigned>(file * 7919 + set * 104729);
  // Files 0 and 1 are large and incompressible enough for the packs.
  std::size_t size = file < 2 ? 48 * 1024 : 600;
  while (s.size() < size) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    s += std::to_string(x) + (x % 9 ? " " : "\n");
  }
  return s + "\nset " + std::to_string(set) + "\n";
}
// Adds write permission first, so that a read-only working file can be replaced. The error code
// swallows the failure for a file that does not exist yet.
void Write(const std::string& path, const std::string& data) {
  std::error_code ec;
  sfs::permissions(path, sfs::perms::owner_write, sfs::perm_options::add, ec);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}
std::string Folder(const sfs::path& p) {
  return p.string() + "/";
}
// Returns null for an unknown name, which the test uses to show that a dropped set left no added
// file.
ScmFile* Find(ScmDadorer& d, const std::string& name) {
  for (ScmFile* f : d.RootSubproject()->Files())
    if (f->EntityName() == name)
      return f;
  return nullptr;
}

// Text and newline go out in a single write, so a kill cannot leave half a line in the pipe.
void Say(const std::string& line) {
  std::string l = line + "\n";
  if (::write(3, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
    std::_Exit(3);
}

// Runs until it is killed; it returns only after an ScmException. The state folder is found from
// the project path: dir/proj/sets.cvp gives dir/state, the same folder the test uses.
int WriterMain(const std::string& project, const std::string& work, int firstSet) {
  // The test's own workspace record, beside the project.
  dadorer::testing::SetWorkspaceRecordFolder(
      sfs::path(project).parent_path().parent_path().string() + "/state");
  ScmNotify notify("Change set test", kNotifySilent);
  try {
    ScmDadorer d(&notify, project);
    d.Login(&notify, "admin", "pw");
    // Sent after the login, so the delay before the kill is not spent on starting up.
    Say("ready");
    for (int set = firstSet;; ++set) {
      // Must exist before the first check-in below, since it groups everything up to Commit. Each
      // pass of the loop makes a new one.
      ScmChangeSet cs(&d, &notify);
      for (int i = 0; i < kFiles; ++i) {
        ScmFile* f = Find(d, Name(i));
        Write(work + Name(i), Content(i, set));
        f->CheckInFile(&notify, nullptr, 2, 0, 0, 0, 0, 0, "set " + std::to_string(set), "", "", 0,
                       ScmDateTime::Unset());
      }
      std::string added = "added" + std::to_string(set) + ".pas";
      Write(work + added, "added in set " + std::to_string(set) + "\n");
      d.AddFile(&notify, nullptr, nullptr, added, 1, "", "set " + std::to_string(set), "", 0, 0, 0,
                0, 0, 0, 0);
      // Set 7 moves the lock of unit2, as 7 % 5 is 2. The direction comes from the holder found in
      // the project, so a set repeated after a kill acts on what was really stored.
      ScmFile* locked = Find(d, Name(set % kFiles));
      if (locked->LockHolderName().empty())
        locked->LockForUser(&notify, nullptr, 0, "", 0);
      else
        locked->UnlockForUser(&notify, nullptr, 0, "");
      cs.Commit();
      // Only after Commit has returned: a kill between the two lines leaves a stored set that was
      // never reported, which the test allows for.
      Say("ok " + std::to_string(set));
    }
  } catch (ScmException* e) {
    Say("error " + e->ErrorString());
    e->Release();
  }
  return 1;
}

// lastAcked stays -1 when no set was reported; the writers' sets start at 1.
struct Round {
  int lastAcked = -1;
  bool ready = false;
  bool error = false;
  std::string errorText;
  int status = 0;
};

Round RunWriter(const std::string& project, const std::string& work, int firstSet, int delayUs) {
  Round round;
  int fds[2];
  // Close-on-exec keeps the original pipe ends out of the writer, which is left with fd 3 alone.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::string exe = sfs::read_symlink("/proc/self/exe").string();
  std::string first = std::to_string(firstSet);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // dup2 gives a copy without close-on-exec, but when the pipe already is fd 3 nothing is copied
    // and the flag must be cleared by hand.
    if (fds[1] == 3)
      ::fcntl(3, F_SETFD, 0);
    else
      ::dup2(fds[1], 3), ::close(fds[1]);
    ::execl(exe.c_str(), exe.c_str(), kFlag, project.c_str(), work.c_str(), first.c_str(),
            static_cast<char*>(nullptr));
    // Reached only if execl failed; _Exit keeps the child from running the exit handlers it
    // inherited from the test.
    std::_Exit(127);
  }
  ::close(fds[1]);
  std::string buffer;
  // Returns false only at the end of the stream or on a read error; a timeout counts as still
  // open.
  auto take = [&](int timeoutMs) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
      return true;
    char chunk[4096];
    ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n <= 0)
      return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    // A line cut off at the end of a chunk stays in buffer until the next read completes it.
    for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos; buffer.erase(0, nl + 1)) {
      std::string line = buffer.substr(0, nl);
      if (line == "ready")
        round.ready = true;
      else if (line.rfind("ok ", 0) == 0)
        round.lastAcked = std::stoi(line.substr(3));
      else if (line.rfind("error", 0) == 0)
        round.error = true, round.errorText = line;
    }
    return true;
  };
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::seconds(60);
  bool open = true;
  while (open && !round.ready && Clock::now() < deadline)
    open = take(100);
  auto killAt = Clock::now() + std::chrono::microseconds(delayUs);
  while (open && round.ready && Clock::now() < killAt) {
    // Cut down to whole milliseconds: with 2500 us left poll waits at most 2 ms, and below 1 ms it
    // gets 0, so the loop spins until the exact moment.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(killAt - Clock::now()).count();
    open = take(static_cast<int>(left));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &round.status, 0);
  // Lines written before the kill are still in the pipe and must be counted. The stream ends
  // because the dead writer held the last write end.
  while (open)
    open = take(1000);
  ::close(fds[0]);
  return round;
}

TEST(ChangeSetCrash, KilledWriterLeavesEachSetWholeOrAbsent) {
  dadorer::testing::SetPasswordHashIterations(1000);
  sfs::path dir = sfs::temp_directory_path() / ("dadorer_cs_crash_" + std::to_string(::getpid()));
  sfs::remove_all(dir);
  sfs::create_directories(dir / "work");
  sfs::create_directories(dir / "proj");
  const std::string work = Folder(dir / "work");
  const std::string project = (dir / "proj" / "sets.cvp").string();
  sfs::create_directories(dir / "state");
  dadorer::testing::SetWorkspaceRecordFolder((dir / "state").string());
  ScmNotify notify("Change set test", kNotifySilent);
  {
    // The inner block closes the project before the first writer opens it.
    ScmDadorer d(&notify, "sets", work, "sets", Folder(dir / "proj"), "admin", "pw", 1, -1, 0);
    ScmChangeSet cs(&d, &notify);
    for (int i = 0; i < kFiles; ++i) {
      Write(work + Name(i), Content(i, 0));
      d.AddFile(&notify, nullptr, nullptr, Name(i), 1, "", "set 0", "", 0, 0, 0, 0, 0, 0, 0);
    }
    cs.Commit();
  }
  // A fixed seed repeats the delays from run to run, though not the exact points where the kills
  // land.
  std::mt19937 rng(777);
  int acked = 0, setsSeen = 0, partialCandidates = 0, dropped = 0;
  int nextSet = 1;
  const char* env = std::getenv("DADORER_CHANGESET_KILLS");
  // An unset, zero, negative or non-numeric value gives 60.
  const int kills = env && std::atoi(env) > 0 ? std::atoi(env) : 60;
  for (int k = 0; k < kills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    int delayUs = static_cast<int>(rng() % 60000);
    Round round = RunWriter(project, work, nextSet, delayUs);
    ASSERT_TRUE(round.ready);
    ASSERT_FALSE(round.error) << round.errorText;
    // A writer that ended by itself was not killed at work, so the round would show nothing.
    ASSERT_TRUE(WIFSIGNALED(round.status));
    dadorer::VerifyReport report = dadorer::VerifyProject(project);
    ASSERT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems.front());

    ScmDadorer d(&notify, project);
    d.Login(&notify, "admin", "pw");
    // Every file's tip is from one and the same set.
    std::string comment = Find(d, Name(0))->Revisions().back().comment;
    for (int i = 1; i < kFiles; ++i)
      ASSERT_EQ(Find(d, Name(i))->Revisions().back().comment, comment) << Name(i);
    // "set 12" without its first four characters gives 12.
    int stored = std::stoi(comment.substr(4));
    if (round.lastAcked >= 0) {
      ++acked;
      ASSERT_GE(stored, round.lastAcked) << "an acknowledged set was lost";
    }
    // At most one set can be stored without having been reported. With nextSet 8 and no report,
    // stored is 7 or 8; with 10 reported, it is 10 or 11.
    ASSERT_LE(stored, std::max(round.lastAcked, nextSet - 1) + 1);
    if (stored > std::max(round.lastAcked, nextSet - 1))
      ++partialCandidates;  // the set in flight made it whole
    else
      ++dropped;  // the set in flight left nothing
    for (int s = 1; s <= stored; ++s)
      ASSERT_NE(Find(d, "added" + std::to_string(s) + ".pas"), nullptr) << "set " << s;
    // The file of the following set must be absent, or a part of the set in flight was kept.
    ASSERT_EQ(Find(d, "added" + std::to_string(stored + 1) + ".pas"), nullptr);
    for (int i = 0; i < kFiles; ++i)
      ASSERT_EQ(Find(d, Name(i))->RevisionContent(0), Content(i, stored));
    setsSeen = stored;
    // The number of a dropped set is used again: if 9 was lost, stored is 8 and the next writer
    // starts at 9.
    nextSet = stored + 1;
    // The next writer starts from a working folder without the dropped
    // set's added file.
    sfs::remove(work + "added" + std::to_string(nextSet) + ".pas");
  }
  std::printf(
      "%d kills: %d sets stored, %d rounds acknowledged a set, at the kill %d sets whole and %d "
      "left nothing\n",
      kills, setsSeen, acked, partialCandidates, dropped);
  // Without stored, dropped and reported sets the kills would have missed the cases this test is
  // about.
  EXPECT_GT(setsSeen, 0);
  EXPECT_GT(dropped, 0);  // kills landed inside sets
  EXPECT_GT(acked, 0);
  sfs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before GoogleTest sees the arguments, so a writer never runs the tests and starts
  // writers of its own.
  if (argc > 4 && std::strcmp(argv[1], kFlag) == 0) {
    // The writer is a fresh program after execl and does not inherit the setting made in the test.
    dadorer::testing::SetPasswordHashIterations(1000);
    return WriterMain(argv[2], argv[3], std::atoi(argv[4]));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
