// Local projects damaged by hand or by someone else: what stands in a pack's
// place, what a revision row says about where its bytes are, and names that
// a check-out would refuse. Each is reported (or refused) and nothing hangs.

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "TestSupport.h"
#include "store/TestHooks.h"
#include "store/Verify.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace dadtest;

namespace {

int CheckIn(ScmFile* f, ScmNotify* n) {
  return f->CheckInFile(n, f->DadorerUser(), 2, 0, 0, 0, 1, 0, "", "", "", 0, ScmDateTime::Unset());
}

struct InlineLimit {
  explicit InlineLimit(long long bytes) { dadorer::testing::SetInlinePayloadLimit(bytes); }
  ~InlineLimit() { dadorer::testing::SetInlinePayloadLimit(-1); }
};

bool HasProblem(const dadorer::VerifyReport& r, const std::string& part) {
  for (const std::string& p : r.problems)
    if (p.find(part) != std::string::npos)
      return true;
  return false;
}

std::string Problems(const dadorer::VerifyReport& r) {
  std::string s;
  for (const std::string& p : r.problems)
    s += p + "\n";
  return s;
}

}  // namespace

class DamagedProjectTest : public ProjectFixture {
 protected:
  // A project whose one file u.pas has two revisions, both in its pack.
  void MakePackedFile() {
    InlineLimit inPack(0);
    auto d = Create();
    ScmFile* f = AddText(*d, "u.pas", "one\n");
    WriteFile(work_ + "u.pas", "two\n");
    ASSERT_EQ(CheckIn(f, &notify_), 1);
    vault_ = d->VaultPath();
  }
  std::string PackPath() {
    for (auto& e : std::filesystem::directory_iterator(vault_))
      if (e.path().extension() == ".rev")
        return e.path().string();
    ADD_FAILURE() << "no pack in " << vault_;
    return {};
  }
  std::string vault_;
};

#ifndef _WIN32
// A FIFO where the pack belongs: opening it for reading would wait for a
// writer forever. Verify, reading a revision and a check-in each end with an
// error. Should one hang, the test opens the FIFO itself to free it and fails.
TEST_F(DamagedProjectTest, FifoInPlaceOfAPackIsRefusedNotWaitedOn) {
  MakePackedFile();
  const std::string pack = PackPath();
  ASSERT_FALSE(pack.empty());
  ASSERT_TRUE(std::filesystem::remove(pack));
  ASSERT_EQ(::mkfifo(pack.c_str(), 0600), 0);

  auto finishes = [&](const char* what, auto body) {
    SCOPED_TRACE(what);
    auto done = std::async(std::launch::async, body);
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << what << " waited on the FIFO";
      for (int i = 0;
           i < 2 && done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i) {
        int fd = ::open(pack.c_str(), O_RDWR | O_NONBLOCK);  // frees a waiting open
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (fd >= 0)
          ::close(fd);
      }
    }
    done.wait();
  };

  finishes("verify", [&] {
    dadorer::VerifyReport r = dadorer::VerifyProject(projectPath_);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(HasProblem(r, "not a regular file")) << Problems(r);
  });
  finishes("reading a revision", [&] {
    auto d = Open();
    ScmFile* f = d->RootSubproject()->Files().at(0);
    std::string text = ExpectScmError(kScmErrIo, [&] { f->RevisionContent(1); });
    EXPECT_NE(text.find("not a regular file"), std::string::npos) << text;
  });
  finishes("check-in", [&] {
    InlineLimit inPack(0);
    auto d = Open();
    d->Login(&silent_, "admin", "");
    ScmFile* f = d->RootSubproject()->Files().at(0);
    WriteFile(work_ + "u.pas", "three\n");
    ExpectScmError(kScmErrIo, [&] { CheckIn(f, &silent_); });
  });
  struct stat s;
  ASSERT_EQ(::lstat(pack.c_str(), &s), 0);
  EXPECT_TRUE(S_ISFIFO(s.st_mode)) << "the damaged pack was replaced";
}
#endif

// Offsets and lengths no pack can hold: near the top of the signed range (an
// addition overflows there), negative, and longer than the pack. Each is a
// problem of verify and a refused read, never an overflow or a huge read.
TEST_F(DamagedProjectTest, RevisionRowsPointingOutsideThePackAreReported) {
  MakePackedFile();
  const long long offset =
      QueryInt(projectPath_, "SELECT pack_offset FROM revisions WHERE number = 2");
  const long long length =
      QueryInt(projectPath_, "SELECT stored_length FROM revisions WHERE number = 2");
  ASSERT_TRUE(dadorer::VerifyProject(projectPath_).ok);
  struct Case {
    const char* what;
    const char* set;
  } cases[] = {
      {"offset near the top", "pack_offset = 9223372036854775000"},
      {"largest offset", "pack_offset = 9223372036854775807"},
      {"negative offset", "pack_offset = -5"},
      {"length near the top", "stored_length = 9223372036854775000"},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExecSql(projectPath_, std::string("UPDATE revisions SET ") + c.set + " WHERE number = 2");
    dadorer::VerifyReport r = dadorer::VerifyProject(projectPath_);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(HasProblem(r, "beyond its pack") || HasProblem(r, "damaged")) << Problems(r);
    {
      auto d = Open();
      ScmFile* f = d->RootSubproject()->Files().at(0);
      ExpectScmError(kScmErrNotAProject, [&] { f->RevisionContent(2); });
    }
    ExecSql(projectPath_, "UPDATE revisions SET pack_offset = " + std::to_string(offset) +
                              ", stored_length = " + std::to_string(length) + " WHERE number = 2");
    ++ran;
  }
  EXPECT_EQ(ran, 4);
}

// Names and folders a check-out refuses to write are problems of verify too,
// so that a project verify passes is one every member can check out.
TEST_F(DamagedProjectTest, NamesACheckOutWouldRefuseAreReported) {
  {
    auto d = Create();
    AddText(*d, "a.pas", "a\n");
    AddText(*d, "b.pas", "b\n");
  }
  ASSERT_TRUE(dadorer::VerifyProject(projectPath_).ok);
  // A full path of the other system is one: a project made on one system is
  // verified on the other.
  ExecSql(projectPath_,
          "UPDATE files SET work_folder = CASE id WHEN 1 THEN 'C:\\Work\\Lib\\' "
          "ELSE '/srv/work/lib/' END");
  {
    dadorer::VerifyReport r = dadorer::VerifyProject(projectPath_);
    EXPECT_TRUE(r.ok) << Problems(r);
  }
  ExecSql(projectPath_, "UPDATE files SET work_folder = ''");
  struct Case {
    const char* what;
    const char* sql;
    const char* expected;
  } cases[] = {
      {"a path as a file name", "UPDATE files SET name = '../../escaped' WHERE id = 1",
       "../../escaped"},
      {"a device name", "UPDATE files SET name = 'CON' WHERE id = 1", "CON"},
      {"an escape in a name", "UPDATE files SET name = 'x' || char(27) || '[2J' WHERE id = 1",
       "x?[2J"},
      {"a file's folder with a .. step",
       "UPDATE files SET work_folder = (SELECT working_dir FROM subprojects) || '../../x/' "
       "WHERE id = 2",
       "\"..\" step"},
      {"a subproject's folder not absolute", "UPDATE subprojects SET working_dir = 'work/'",
       "not a full path"},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExecSql(projectPath_, c.sql);
    dadorer::VerifyReport r = dadorer::VerifyProject(projectPath_);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(HasProblem(r, c.expected)) << Problems(r);
    ++ran;
  }
  EXPECT_EQ(ran, 5);
}
