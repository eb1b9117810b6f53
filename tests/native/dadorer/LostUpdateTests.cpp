// No lost updates: a check-in whose working file was based on an older
// revision than the tip goes ahead only with the user's consent. Two users
// on two machines are two project objects with workspace records of their
// own; they share the working folder's path, so each machine's working file
// is kept aside while the other one works.

#include <filesystem>

#include "TestSupport.h"
#include "dadorer/ScmTesting.h"
#include "store/Verify.h"

using namespace dadtest;

namespace {
int CheckIn(ScmFile* f, ScmNotify* n, const std::string& comment) {
  return f->CheckInFile(n, nullptr, 2, 0, 0, 0, 0, 0, comment, "", "", 0, ScmDateTime::Unset());
}
int CheckOut(ScmFile* f, ScmNotify* n, int lockAction = kScmLeaveLock) {
  return f->CheckOutFile(n, nullptr, lockAction, 0, "", ScmDateTime::Unset(), 1, 1, "", 0);
}
}  // namespace

class LostUpdateTest : public ProjectFixture {
 protected:
  // A project object as seen from one machine: its own workspace record.
  std::unique_ptr<ScmDadorer> OpenAs(const std::string& machine, const std::string& user,
                                     const std::string& password) {
    std::filesystem::create_directories(root_ + machine);
    dadorer::testing::SetWorkspaceRecordFolder(root_ + machine);
    auto d = Open();
    d->Login(&notify_, user, password);
    return d;
  }
  ScmFile* File(ScmDadorer& d) { return d.RootSubproject()->FindFileByName("Unit1.pas"); }
  // Sets one machine's working file aside and brings the other's back.
  void Stash(const std::string& machine) {
    std::filesystem::copy_file(work_ + "Unit1.pas", root_ + machine + ".pas",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void Restore(const std::string& machine) {
    SetWritable(work_ + "Unit1.pas");
    WriteFile(work_ + "Unit1.pas", ReadFile(root_ + machine + ".pas"));
  }

  // alice (machine A) and bob (machine B) both check out revision 1; bob
  // checks in revision 2; alice's working file, edited, is back in place.
  void BobChecksInFirst() {
    {
      dadorer::testing::SetWorkspaceRecordFolder(root_ + "setup");
      auto d = Create();
      d->AddUser(&notify_, nullptr, "bob", "bob-pw", 0, 0, 0);
      AddText(*d, "Unit1.pas", "unit Unit1;\nbegin\nend.\n");
    }
    alice_ = OpenAs("A", "admin", "secret1");
    ASSERT_EQ(CheckOut(File(*alice_), &silent_), 1);
    WriteFile(work_ + "Unit1.pas", "unit Unit1;\nbegin\n  alice;\nend.\n");
    Stash("A");
    bob_ = OpenAs("B", "bob", "bob-pw");
    ASSERT_EQ(CheckOut(File(*bob_), &silent_), 1);
    WriteFile(work_ + "Unit1.pas", "unit Unit1;\nbegin\n  bob;\nend.\n");
    ASSERT_EQ(CheckIn(File(*bob_), &silent_, "bob's fix"), 1);
    Restore("A");
  }

  std::unique_ptr<ScmDadorer> alice_, bob_;
};

TEST_F(LostUpdateTest, CheckInOverANewerRevisionIsRefusedNamingWhoCheckedIn) {
  BobChecksInFirst();
  ScmFile* f = File(*alice_);
  EXPECT_EQ(f->BaseRevisionNumber(), 1);
  std::string text = ExpectScmError(kScmErrNewerRevision, [&] { CheckIn(f, &silent_, "mine"); });
  EXPECT_NE(text.find("bob"), std::string::npos) << text;
  EXPECT_NE(text.find("revision 2"), std::string::npos) << text;
  EXPECT_NE(text.find("bob's fix"), std::string::npos) << text;
  EXPECT_EQ(f->TipRevisionNumber(), 2);
  EXPECT_NE(f->RevisionContent(0).find("bob;"), std::string::npos);

  // Asked, the user says no: nothing is checked in.
  sink_.answer = kScmAnswerNo;
  EXPECT_EQ(CheckIn(f, &notify_, "mine"), 0);
  ASSERT_EQ(sink_.questions.size(), 1u);
  EXPECT_NE(sink_.questions[0].find("bob"), std::string::npos);
  EXPECT_EQ(f->TipRevisionNumber(), 2);

  // The user agrees: the check-in goes ahead, and the base is the new tip.
  sink_.answer = kScmAnswerYes;
  EXPECT_EQ(CheckIn(f, &notify_, "mine, over bob's"), 1);
  EXPECT_EQ(f->TipRevisionNumber(), 3);
  EXPECT_EQ(f->BaseRevisionNumber(), 3);
  EXPECT_TRUE(dadorer::VerifyProject(projectPath_).ok);
}

TEST_F(LostUpdateTest, TheBaseIsKeptBetweenRuns) {
  BobChecksInFirst();
  alice_.reset();
  // A newly started process on machine A still knows the base.
  auto again = OpenAs("A", "admin", "secret1");
  EXPECT_EQ(File(*again)->BaseRevisionNumber(), 1);
  ExpectScmError(kScmErrNewerRevision, [&] { CheckIn(File(*again), &silent_, "mine"); });
  // Checking out the tip makes it the base: the next edit checks in quietly.
  ASSERT_EQ(CheckOut(File(*again), &silent_), 1);
  WriteFile(work_ + "Unit1.pas", "unit Unit1;\nbegin\n  bob; alice;\nend.\n");
  EXPECT_EQ(CheckIn(File(*again), &silent_, "merged"), 1);
}

TEST_F(LostUpdateTest, HoldingTheLockSinceTheCheckOutIsQuiet) {
  {
    dadorer::testing::SetWorkspaceRecordFolder(root_ + "setup");
    auto d = Create();
    d->AddUser(&notify_, nullptr, "bob", "bob-pw", 0, 0, 0);
    AddText(*d, "Unit1.pas", "unit Unit1;\nend.\n");
  }
  alice_ = OpenAs("A", "admin", "secret1");
  ASSERT_EQ(CheckOut(File(*alice_), &silent_, kScmTakeLock), 1);
  WriteFile(work_ + "Unit1.pas", "unit Unit1;\n  alice;\nend.\n");
  Stash("A");
  bob_ = OpenAs("B", "bob", "bob-pw");
  ASSERT_EQ(CheckOut(File(*bob_), &silent_), 1);
  WriteFile(work_ + "Unit1.pas", "unit Unit1;\n  bob;\nend.\n");
  ExpectScmError(kScmErrLockedByOther, [&] { CheckIn(File(*bob_), &silent_, "bob"); });
  Restore("A");
  EXPECT_EQ(CheckIn(File(*alice_), &notify_, "alice"), 1);
  EXPECT_TRUE(sink_.questions.empty());
}

// A working file that did not come from a check-out here: its base is not
// known, and the check-in asks (refused when it may not ask).
TEST_F(LostUpdateTest, AnUnknownBaseAsks) {
  BobChecksInFirst();
  auto elsewhere = OpenAs("C", "admin", "secret1");  // a machine with no record yet
  ScmFile* f = File(*elsewhere);
  EXPECT_EQ(f->BaseRevisionNumber(), 0);
  std::string text = ExpectScmError(kScmErrNewerRevision, [&] { CheckIn(f, &silent_, "mine"); });
  EXPECT_NE(text.find("not known"), std::string::npos) << text;
  // A working file equal to a revision is that revision, known or not.
  WriteFile(work_ + "Unit1.pas", f->RevisionContent(2));
  EXPECT_EQ(f->IsCheckInCandidate(), 0);
}

// Inside a change set nothing asks (the project may be held for writing):
// the check-in is refused unless the user agreed before the set.
TEST_F(LostUpdateTest, InsideAChangeSetTheUserIsAskedBeforehand) {
  BobChecksInFirst();
  ScmFile* f = File(*alice_);
  {
    ScmChangeSet set(alice_.get(), &notify_);
    std::string text = ExpectScmError(kScmErrNewerRevision, [&] { CheckIn(f, &notify_, "x"); });
    EXPECT_NE(text.find("before the change set"), std::string::npos) << text;
  }
  EXPECT_TRUE(sink_.questions.empty());
  sink_.answer = kScmAnswerYes;
  EXPECT_NE(f->CheckedInSinceBase().find("bob"), std::string::npos);
  ExpectScmError(kScmErrNewerRevision, [&] { f->ConfirmCheckInBase(&silent_); });
  ASSERT_EQ(f->ConfirmCheckInBase(&notify_), 1);
  ScmChangeSet set(alice_.get(), &notify_);
  EXPECT_EQ(CheckIn(f, &notify_, "agreed"), 1);
  set.Commit();
  EXPECT_EQ(f->TipRevisionNumber(), 3);
  EXPECT_EQ(sink_.questions.size(), 1u);
  EXPECT_EQ(f->ConfirmCheckInBase(&silent_), 1);  // the base is the tip now
}

class WorkspaceRecordTest : public ProjectFixture {
 protected:
  std::string RecordFile() { return root_ + "state" + kSep + "workspace.db"; }
  void Sql(const std::string& sql) { ExecSql(RecordFile(), sql); }
};

// A record that is not a database, cut short, or holds rows that are not as
// they were written: it is made again, and nothing of it is trusted.
TEST_F(WorkspaceRecordTest, DamagedRecordIsRebuiltAndNothingOfItTrusted) {
  const char* kinds[] = {"garbage", "cut", "row"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    TearDown();
    SetUp();
    {
      auto d = Create();
      AddText(*d, "same.pas", "unchanged\n");
      AddText(*d, "edit.pas", "before\n");
    }
    ASSERT_TRUE(std::filesystem::exists(RecordFile()));
    WriteFile(work_ + "edit.pas", "after\n");
    std::string kindText = kind;
    if (kindText == "garbage") {
      WriteFile(RecordFile(), std::string(8192, 'x'));
    } else if (kindText == "cut") {
      std::filesystem::resize_file(RecordFile(), 700);
    } else {
      // Rows claiming that their first file was hashed long after its
      // stamps (the top byte of its recorded time, past the 8-byte name,
      // the numbers and the stamps), each still with its base: without their
      // own check they would be believed.
      Sql("UPDATE parts SET entries = "
          "CAST(substr(entries, 1, 57) || X'7F' || substr(entries, 59) AS BLOB)");
    }
    auto d = Open();
    d->Login(&notify_, "admin", "secret1");
    ScmFile* same = d->RootSubproject()->FindFileByName("same.pas");
    ScmFile* edit = d->RootSubproject()->FindFileByName("edit.pas");
    EXPECT_EQ(same->IsCheckInCandidate(), 0);
    EXPECT_EQ(edit->IsCheckInCandidate(), 1);
    EXPECT_EQ(edit->BaseRevisionNumber(), 0);
    ExpectScmError(kScmErrNewerRevision, [&] { CheckIn(edit, &silent_, "unknown base"); });
    // The record works again: a check-out here makes a base a new process
    // knows.
    ASSERT_EQ(CheckOut(same, &silent_), 1);
    d.reset();
    auto again = Open();
    again->Login(&notify_, "admin", "secret1");
    EXPECT_EQ(again->RootSubproject()->FindFileByName("same.pas")->BaseRevisionNumber(), 1);
  }
}
