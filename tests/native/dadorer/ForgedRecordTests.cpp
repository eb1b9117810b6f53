// The workspace record is a cache anyone who can write the user's files can
// rewrite. An entry that calls an edited working file an older revision may
// make it look clean to status, but a check-out decides on the disk's
// content before it overwrites anything.

#include "TestSupport.h"
#include "fs/Fs.h"
#include "workspace/WorkspaceRecord.h"

using namespace dadtest;

namespace {
int CheckOut(ScmFile* f, ScmNotify* n, int revision = 0, int overwrite = 0) {
  return f->CheckOutFile(n, nullptr, 0, revision, "", ScmDateTime::Unset(), overwrite, 1, "", 0);
}
int CheckIn(ScmFile* f, ScmNotify* n) {
  return f->CheckInFile(n, f->DadorerUser(), 2, 0, 0, 0, 1, 0, "", "", "", 0, ScmDateTime::Unset());
}
}  // namespace

class ForgedRecordTest : public ProjectFixture {
 protected:
  // A.pas with revisions "one" and "two", checked out at revision 1, then
  // edited; the record's entry is rewritten to say it is still revision 1.
  void EditBehindAForgedEntry() {
    {
      auto d = Create();
      ScmFile* f = AddText(*d, "A.pas", "one\n");
      WriteFile(work_ + "A.pas", "two\n");
      ASSERT_EQ(CheckIn(f, &notify_), 1);
      ASSERT_EQ(CheckOut(f, &silent_, 1, 1), 1);
      ASSERT_EQ(ReadFile(work_ + "A.pas"), "one\n");
    }
    path_ = work_ + "A.pas";
    SetWritable(path_);
    WriteFile(path_, "mine\n");
    dadorer::workspace::WorkspaceRecord record(root_ + "state" + kSep, projectPath_, "admin");
    dadorer::workspace::RecordEntry e;
    ASSERT_TRUE(record.Take(path_, e));
    ASSERT_TRUE(e.cache.valid);
    ASSERT_EQ(e.baseNumber, 1);
    e.cache.st = dadorer::fs::Stat(path_);
    e.cache.recordedNs = e.cache.st.ctimeNs + 60'000'000'000LL;  // "hashed long after"
    record.Put(path_, e);
    record.Flush();
  }
  std::string path_;
};

TEST_F(ForgedRecordTest, CheckOutComparesTheDiskBeforeOverwriting) {
  EditBehindAForgedEntry();
  auto d = Open();
  d->Login(&notify_, "admin", "");
  ScmFile* f = d->RootSubproject()->FindFileByName("A.pas");
  ASSERT_NE(f, nullptr);
  // The fast paths take the entry's word (this is what the forgery bought).
  EXPECT_TRUE(f->IsCheckOutCandidate(0));
  // Unable to ask: refused, the edit kept.
  ExpectScmError(kScmErrWorkingFileChanged, [&] { CheckOut(f, &silent_); });
  EXPECT_EQ(ReadFile(path_), "mine\n");
  // Asked, and the answer is No: kept.
  sink_.questions.clear();
  sink_.answer = kScmAnswerNo;
  EXPECT_EQ(CheckOut(f, &notify_), 0);
  ASSERT_EQ(sink_.questions.size(), 1u);
  EXPECT_NE(sink_.questions[0].find("in no revision"), std::string::npos) << sink_.questions[0];
  EXPECT_EQ(ReadFile(path_), "mine\n");
  // With consent it is overwritten, and the record says so from then on.
  EXPECT_EQ(CheckOut(f, &silent_, 0, 1), 1);
  EXPECT_EQ(ReadFile(path_), "two\n");
  EXPECT_EQ(f->BaseRevisionNumber(), 2);
}
