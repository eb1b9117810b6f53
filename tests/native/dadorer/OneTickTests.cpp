// A working file's cached hash is trusted only when its time stamps were
// already a tick old when it was hashed. On a file system with coarse time
// stamps (FAT keeps two seconds) an edit made within the tick of the hash
// leaves size, stamps and identity as they were, so nothing but the age of
// the stamps tells the edit from the hashed text. These tests make the cache
// say exactly what it would say then (the stat of the edited file, the hash
// of the text before the edit), on every platform, whatever its own stamps.
#include "TestSupport.h"
#include "fs/Fs.h"
#include "text/Text.h"
#include "workspace/WorkingFile.h"
#include "workspace/WorkspaceRecord.h"

using namespace dadtest;
namespace ws = dadorer::workspace;

namespace {
constexpr std::int64_t kSecond = 1'000'000'000LL;

std::int64_t NewestStamp(const dadorer::fs::FileStat& st) {
  return st.mtimeNs > st.ctimeNs ? st.mtimeNs : st.ctimeNs;
}
}  // namespace

class OneTickTest : public ProjectFixture {};

TEST_F(OneTickTest, AStatHashedWithinATickOfItsStampsGivesTheFreshHash) {
  const std::string path = work_ + "a.pas";
  const std::string before = "version one\n", edited = "my own edit\n";
  ASSERT_EQ(before.size(), edited.size());
  struct Case {
    const char* what;
    std::int64_t hashedAfterStamps;  // -1: now
    bool trusted;
  } cases[] = {
      {"hashed in the instant of the edit", -1, false},
      {"hashed a second after the stamps", 1 * kSecond, false},
      // Past the tick the cache is believed: this is what shows that the
      // cases above were served by the same cache entry and turned it down.
      {"hashed three seconds after the stamps", 3 * kSecond, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, before);
    ws::StatCache cache;
    auto first = ws::WorkingHash(path, false, cache);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(*first, dadorer::text::Sha256Hex(before));
    WriteFile(path, edited);
    // The edit did not move the stamps, as on a coarse file system.
    cache.st = dadorer::fs::Stat(path);
    cache.recordedNs =
        c.hashedAfterStamps < 0 ? ws::NowNs() : NewestStamp(cache.st) + c.hashedAfterStamps;
    auto again = ws::WorkingHash(path, false, cache);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(*again, dadorer::text::Sha256Hex(c.trusted ? before : edited));
  }
}

// The same through the workspace record of a fresh process: the working file
// holds revision 2, is edited within the tick of its record, and a check-out
// of revision 1 must not take the edit for revision 2 and overwrite it.
TEST_F(OneTickTest, ACheckOutDoesNotOverwriteAnEditMadeWithinATickOfItsRecord) {
  const std::string path = work_ + "Unit1.pas";
  const std::string one = "version one\n", two = "version two\n", edited = "my own edit\n";
  {
    auto d = Create();
    ScmFile* f = AddText(*d, "Unit1.pas", one);
    WriteFile(path, two);
    ASSERT_EQ(f->CheckInFile(&notify_, f->DadorerUser(), 2, 0, 0, 0, 1, 0, "two", "", "", 0,
                             ScmDateTime::Unset()),
              1);
  }
  WriteFile(path, edited);
  {
    ws::WorkspaceRecord record(root_ + "state" + kSep, projectPath_, "admin");
    ws::RecordEntry e;
    ASSERT_TRUE(record.Take(path, e)) << "no record of the working file";
    ASSERT_TRUE(e.cache.valid);
    ASSERT_EQ(e.cache.hash, dadorer::text::Sha256Hex(two));
    e.cache.st = dadorer::fs::Stat(path);
    e.cache.recordedNs = ws::NowNs();
    record.Put(path, e);
  }
  auto d = Open();
  d->Login(&notify_, "admin", "secret1");
  ScmFile* f = d->RootSubproject()->FindFileByName("Unit1.pas");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->IsCheckInCandidate(), 1);
  ExpectScmError(kScmErrWorkingFileChanged, [&] {
    f->CheckOutFile(&silent_, f->DadorerUser(), 2, 1, "", ScmDateTime::Unset(), 0, 0, "", 0);
  });
  EXPECT_EQ(ReadFile(path), edited);
  // Asked, and answered No: the edit stays.
  sink_.answer = kScmAnswerNo;
  EXPECT_EQ(
      f->CheckOutFile(&notify_, f->DadorerUser(), 2, 1, "", ScmDateTime::Unset(), 0, 0, "", 0), 0);
  EXPECT_EQ(sink_.questions.size(), 1u);
  EXPECT_EQ(ReadFile(path), edited);
}
