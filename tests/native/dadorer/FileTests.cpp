#include <chrono>
#include <thread>

#include "TestSupport.h"
#include "store/Verify.h"

using namespace dadtest;

namespace {
// The check-in the Check In Files dialog makes.
int CheckIn(ScmFile* f, ScmNotify* n, const std::string& comment, int duplicateOk = 0,
            int permanent = 0, int forceOmega = 0) {
  // The 2 is the lock action, the argument that CheckInLockActions varies. The two empty strings
  // mean no label and no separate source path, so the working file is what gets checked in.
  return f->CheckInFile(n, f->DadorerUser(), 2, permanent, 0, forceOmega, 1, duplicateOk, comment,
                        "", "", 0, ScmDateTime::Unset());
}
// The check-out the Check Out Files dialog makes.
int CheckOut(ScmFile* f, ScmNotify* n, int revision = 0) {
  // Revision 0 means the tip. The label and the date stay unset so that the number alone selects,
  // and leaveWritable is 0, so whether the file ends up read-only depends on the lock.
  return f->CheckOutFile(n, f->DadorerUser(), 2, revision, "", ScmDateTime::Unset(), 0, 0, "", 0);
}
}  // namespace

class FileTest : public ProjectFixture {};

// Builds 41 revisions: the added text, 39 edits and one binary. Each must read back byte for byte,
// whichever way it is stored.
TEST_F(FileTest, HistoryRoundTripsThroughDeltasAndWholeCopies) {
  auto d = Create();
  d->SetMaxBinaryDepth(0);  // the file turns binary at the end; keep all
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "line " + std::to_string(i) + " of the unit\n";
  ScmFile* f = AddText(*d, "Unit1.pas", text);
  std::vector<std::string> versions{text};
  for (int r = 2; r <= 40; ++r) {
    std::string next = versions.back();
    next.insert(next.find("line " + std::to_string(r * 5)),
                "inserted at " + std::to_string(r) + "\n");
    // Revisions 7, 14, 21, 28 and 35 end without a newline, and the revision after each adds one
    // again, so deltas have to carry both changes of the last line.
    if (r % 7 == 0)
      next += "no newline at the end";
    else if (r % 7 == 1 && next.back() != '\n')
      next += "\n";
    WriteFile(work_ + "Unit1.pas", next);
    // Only revision 20 is forced to be an omega; it is checked below as revs[19].
    ASSERT_EQ(CheckIn(f, &notify_, "r" + std::to_string(r), 0, 0, r == 20), 1);
    versions.push_back(next);
  }
  std::string binary("\x00\x01\x02\xff", 4);
  binary += std::string(5000, '\x7f');
  WriteFile(work_ + "Unit1.pas", binary);
  CheckIn(f, &notify_, "binary now");
  versions.push_back(binary);
  auto again = Open();
  // The name is given in another letter case on purpose: the lookup has to ignore case.
  ScmFile* g = again->RootSubproject()->FindFileByName("unit1.PAS");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->RevisionCount(), static_cast<int>(versions.size()));
  auto revs = g->Revisions();
  for (std::size_t i = 0; i < versions.size(); ++i) {
    // Revision numbers start at 1 and the vector at 0, hence i + 1.
    EXPECT_EQ(g->RevisionContent(static_cast<int>(i + 1)), versions[i]) << "revision " << i + 1;
    EXPECT_EQ(revs[i].author, "admin");
    EXPECT_EQ(revs[i].size, versions[i].size());
  }
  EXPECT_TRUE(revs[19].omega);  // "Force omega"
  EXPECT_FALSE(revs[10].omega);
  EXPECT_TRUE(revs.back().omega);  // binary
  EXPECT_TRUE(dadorer::VerifyProject(projectPath_).ok);
}

TEST_F(FileTest, UnchangedCheckInIsRefusedUnlessDuplicatesAreAllowed) {
  auto d = Create();
  ScmFile* f = AddText(*d, "a.txt", "same\n");
  // The file still holds what was added, so there is nothing new to store. The error text has to
  // name the file, and the count below shows that the refusal left no revision behind.
  std::string text = ExpectScmError(kScmErrUnchanged, [&] { CheckIn(f, &silent_, "again"); });
  EXPECT_NE(text.find("a.txt"), std::string::npos);
  EXPECT_EQ(f->RevisionCount(), 1);
  EXPECT_EQ(CheckIn(f, &notify_, "again", 1), 1);
  EXPECT_EQ(f->RevisionCount(), 2);
}

// With v1 and v2 stored, a file is worth checking in when it differs from the tip, and worth
// checking out when it is missing or equals an older revision. Work that matches no revision is no
// check-out candidate, since a check-out would overwrite it.
TEST_F(FileTest, CandidatesFollowTheWorkingFile) {
  auto d = Create();
  ScmFile* f = AddText(*d, "u.pas", "v1\n");
  WriteFile(work_ + "u.pas", "v2\n");
  CheckIn(f, &notify_, "two");
  struct Case {
    const char* what;
    const char* content;
    bool missing;
    int checkIn, checkOut;
  };
  const Case cases[] = {
      {"equal to the tip", "v2\n", false, 0, 0},
      {"equal to an older revision", "v1\n", false, 1, 1},
      {"work of its own", "mine\n", false, 1, 0},
      {"missing", "", true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(work_ + "u.pas");
    if (!c.missing)
      WriteFile(work_ + "u.pas", c.content);
    EXPECT_EQ(f->IsCheckInCandidate(), c.checkIn);
    EXPECT_EQ(f->IsCheckOutCandidate(0), c.checkOut);
  }
  // Relies on the table's last case having left the file missing.
  EXPECT_EQ(f->IsCheckOutCandidate(1), 0);  // missing, but told to ignore that
}

TEST_F(FileTest, EditWithinOneTimestampTickIsStillFound) {
  auto d = Create();
  ScmFile* f = AddText(*d, "t.txt", "aaaa\n");
  // Gives the engine a chance to remember the file's size and time, which a later call could
  // wrongly go by.
  EXPECT_EQ(f->IsCheckInCandidate(), 0);
  // Same size, same time stamp: only the content tells.
  auto stamp = std::filesystem::last_write_time(work_ + "t.txt");
  WriteFile(work_ + "t.txt", "bbbb\n");
  // Putting the old stamp back leaves size and time as they were at the first call, so a shortcut
  // that compares only those two would answer 0 below.
  std::filesystem::last_write_time(work_ + "t.txt", stamp);
  EXPECT_EQ(f->IsCheckInCandidate(), 1);
}

// A caller walking a folder's files (a dialog's candidates) gets stats
// taken for the whole folder at once; they must never hide a change made
// after the walk (a pause ends it) or made through the engine meanwhile.
TEST_F(FileTest, AWalkOverAFolderSeesChangesAfterItsStats) {
  auto d = Create();
  ScmFile* a = AddText(*d, "a.pas", "a\n");
  ScmFile* b = AddText(*d, "b.pas", "b\n");
  ScmFile* c = AddText(*d, "c.pas", "c\n");
  ASSERT_EQ(d->RootSubproject()->Files().size(), 3u);  // the list, as a dialog shows it
  // Hashes taken a tick after the last writes are trusted from then on.
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  for (ScmFile* f : {a, b, c})
    EXPECT_EQ(f->IsCheckInCandidate(), 0);

  // A pause: the stats taken for c when b was asked are too old.
  EXPECT_EQ(a->IsCheckInCandidate(), 0);
  EXPECT_EQ(b->IsCheckInCandidate(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  WriteFile(work_ + "c.pas", "C\n");  // same size, new stamps
  EXPECT_EQ(c->IsCheckInCandidate(), 1);

  // A check-in that deletes c's working file, between b and c.
  EXPECT_EQ(a->IsCheckInCandidate(), 0);
  EXPECT_EQ(b->IsCheckInCandidate(), 0);
  ASSERT_EQ(c->CheckInFile(&notify_, c->DadorerUser(), 2, 0, 1, 0, 0, 0, "gone", "", "", 0,
                           ScmDateTime::Unset()),
            1);
  EXPECT_EQ(c->IsCheckInCandidate(), 0);
  EXPECT_EQ(c->IsCheckOutCandidate(0), 1);
}

TEST_F(FileTest, CheckOutWritesTheRevisionAndSetsReadOnlyAndTime) {
  auto d = Create();
  ScmFile* f = AddText(*d, "c.txt", "first\n");
  WriteFile(work_ + "c.txt", "second\n");
  CheckIn(f, &notify_, "2");
  // With the file gone, the check-out has nothing to overwrite and no reason to ask.
  std::filesystem::remove(work_ + "c.txt");
  ASSERT_EQ(CheckOut(f, &notify_), 1);
  EXPECT_EQ(ReadFile(work_ + "c.txt"), "second\n");
  EXPECT_TRUE(IsReadOnly(work_ + "c.txt"));  // not locked by the user
  // The time stamp is the revision's unless the project says check-out time.
  auto rev = f->Revisions().back();
  // The file clock may count from another epoch than Unix time, so the stamp is converted to
  // system time and cut to whole seconds before it is compared with the revision's date.
  auto t = std::filesystem::last_write_time(work_ + "c.txt");
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::file_clock::to_sys(t).time_since_epoch())
                  .count();
  EXPECT_EQ(secs, rev.date.ToUnixTime());
  // An older revision over a file equal to a revision needs no question.
  ASSERT_EQ(CheckOut(f, &notify_, 1), 1);
  EXPECT_EQ(ReadFile(work_ + "c.txt"), "first\n");
  EXPECT_TRUE(sink_.questions.empty());
  // Locked by the user, the working file is left writable.
  ASSERT_EQ(f->LockForUser(&notify_, nullptr, 1, "", 1), 1);
  ASSERT_EQ(CheckOut(f, &notify_), 1);
  EXPECT_FALSE(IsReadOnly(work_ + "c.txt"));
}

// The holder of a lock is the one who edits: whatever the caller's
// read-only flag (which is about unlocking), the working file is writable
// once the lock is the user's, also when it was held already.
TEST_F(FileTest, ALockTheUserHoldsLeavesTheWorkingFileWritable) {
  auto d = Create();
  ScmFile* f = AddText(*d, "r.txt", "one\n");
  std::filesystem::remove(work_ + "r.txt");
  ASSERT_EQ(CheckOut(f, &notify_), 1);
  ASSERT_TRUE(IsReadOnly(work_ + "r.txt"));
  for (int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    ASSERT_EQ(f->LockForUser(&notify_, nullptr, flag, "", 1), 1);
    EXPECT_FALSE(IsReadOnly(work_ + "r.txt"));
    // Made read-only by hand while held: a lock taken again undoes it.
    std::filesystem::permissions(work_ + "r.txt",
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    ASSERT_TRUE(IsReadOnly(work_ + "r.txt"));
    ASSERT_EQ(f->LockForUser(&notify_, nullptr, flag, "", 1), 1);
    EXPECT_FALSE(IsReadOnly(work_ + "r.txt"));
    ASSERT_EQ(f->UnlockForUser(&notify_, nullptr, 1, ""), 1);
    EXPECT_TRUE(IsReadOnly(work_ + "r.txt"));
  }
}

TEST_F(FileTest, CheckOutNeverOverwritesWorkWithoutConsent) {
  auto d = Create();
  ScmFile* f = AddText(*d, "w.txt", "stored\n");
  WriteFile(work_ + "w.txt", "my own work\n");
  // A notify that may not ask refuses.
  ExpectScmError(kScmErrWorkingFileChanged, [&] { CheckOut(f, &silent_); });
  EXPECT_EQ(ReadFile(work_ + "w.txt"), "my own work\n");
  // Asked and answered No or Cancel: nothing happens.
  sink_.answer = kScmAnswerNo;
  EXPECT_EQ(CheckOut(f, &notify_), 0);
  sink_.answer = kScmAnswerCancel;
  EXPECT_EQ(CheckOut(f, &notify_), 0);
  // No and Cancel both make the check-out return 0; the notify's return code is where a caller can
  // see that it was Cancel.
  EXPECT_EQ(notify_.ReturnCode(), kScmAnswerCancel);
  EXPECT_EQ(ReadFile(work_ + "w.txt"), "my own work\n");
  // One question for each of the two answered attempts; the silent one added none.
  EXPECT_EQ(sink_.questions.size(), 2u);
  // Yes overwrites.
  sink_.answer = kScmAnswerYes;
  EXPECT_EQ(CheckOut(f, &notify_), 1);
  EXPECT_EQ(ReadFile(work_ + "w.txt"), "stored\n");
}

TEST_F(FileTest, KeywordExpansionDoesNotLookLikeAChange) {
  auto d = Create();
  // Has to come before the file is added, because the working file is expected to be expanded
  // straight after that.
  d->SetUseKeywordExpansion(&notify_, nullptr, 1);
  ScmFile* f = AddText(*d, "k.pas", "// $Revision$ by $Author$\n// $Workfile$ $Date$\nbegin\n");
  std::string expanded = ReadFile(work_ + "k.pas");
  EXPECT_NE(expanded.find("$Revision: 1 $ by $Author: admin $"), std::string::npos) << expanded;
  EXPECT_NE(expanded.find("$Workfile: k.pas $"), std::string::npos) << expanded;
  EXPECT_EQ(f->IsCheckInCandidate(), 0);
  // The project keeps the bare keywords, so their values never become part of a revision.
  EXPECT_EQ(f->RevisionContent(1), "// $Revision$ by $Author$\n// $Workfile$ $Date$\nbegin\n");
  // The added line is a real change and must be found although the expanded keywords around it are
  // ignored.
  WriteFile(work_ + "k.pas", expanded + "end.\n");
  EXPECT_EQ(f->IsCheckInCandidate(), 1);
  CheckIn(f, &notify_, "2");
  // The check-in also refreshes the working file: it now shows revision 2 and must again count as
  // unchanged.
  EXPECT_NE(ReadFile(work_ + "k.pas").find("$Revision: 2 $"), std::string::npos);
  EXPECT_EQ(f->IsCheckInCandidate(), 0);
}

TEST_F(FileTest, LockIsExclusiveAndRefusesOthersCheckInUnlockAndRemoval) {
  auto d = Create();
  d->AddUser(&notify_, nullptr, "bob", "bob-pw", 0, 0, 0);
  ScmFile* f = AddText(*d, "l.txt", "one\n");
  ASSERT_EQ(f->LockForUser(&notify_, nullptr, 1, "editing", 1), 1);
  EXPECT_EQ(f->LockHolderName(), "admin");
  // The last argument allows a relock. Without it a lock already held gives 0 even to its holder;
  // with it the same call succeeds.
  EXPECT_EQ(f->LockForUser(&notify_, nullptr, 1, "", 0), 0);  // already mine, relock not allowed
  EXPECT_EQ(f->LockForUser(&notify_, nullptr, 1, "", 1), 1);

  // A second connection to the same project, so bob meets the lock as stored and not as an object
  // shared with admin.
  auto bobSide = Open();
  bobSide->Login(&notify_, "bob", "bob-pw");
  ScmFile* g = bobSide->RootSubproject()->FindFile(work_ + "l.txt", 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->LockHolderName(), "admin");
  // Through notify_ a lock or unlock that cannot be had returns 0; the check-in and the removal
  // further down are refused with an error instead.
  EXPECT_EQ(g->LockForUser(&notify_, nullptr, 1, "", 1), 0);
  EXPECT_EQ(g->UnlockForUser(&notify_, nullptr, 1, ""), 0);
  WriteFile(work_ + "l.txt", "bob was here\n");
  ExpectScmError(kScmErrLockedByOther, [&] { CheckIn(g, &silent_, "sneaky"); });
  ExpectScmError(kScmErrLockedByOther, [&] { g->RemoveFromDadorer(&silent_, nullptr, 0); });
  EXPECT_EQ(g->RevisionCount(), 1);

  EXPECT_EQ(f->UnlockForUser(&notify_, nullptr, 1, ""), 1);
  EXPECT_EQ(f->LockHolderName(), "");
  EXPECT_TRUE(IsReadOnly(work_ + "l.txt"));
  EXPECT_EQ(f->UnlockForUser(&notify_, nullptr, 1, ""), 0);  // nobody holds it
  SetWritable(work_ + "l.txt");
  // Bob never checked this working file out: he is asked, and agrees.
  sink_.answer = kScmAnswerYes;
  EXPECT_EQ(CheckIn(g, &notify_, "now allowed"), 1);
  // Exactly one question in the whole test: bob's refused attempts must not have asked anything.
  EXPECT_EQ(sink_.questions.size(), 1u);
  EXPECT_TRUE(dadorer::VerifyProject(projectPath_).ok);
}

// A stale lock: only an administrator releases another user's lock, with a
// reason that the audit log keeps even while the log is off.
TEST_F(FileTest, AnAdministratorBreaksAStaleLockWithAReason) {
  auto d = Create(true);
  d->AddUser(&notify_, nullptr, "bob", "bob-pw", 0, 0, 0);
  ScmFile* f = AddText(*d, "s.txt", "one\n");
  auto bobSide = Open();
  bobSide->Login(&notify_, "bob", "bob-pw");
  ScmFile* g = bobSide->RootSubproject()->FindFile(work_ + "s.txt", 0);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->LockForUser(&notify_, nullptr, 1, "mine", 1), 1);

  // Holding the lock gives no right to break it: bob is refused even for his own, because he is no
  // administrator. The next call shows that an administrator is refused too when the reason is
  // only blanks.
  ExpectScmError(kScmErrAccessDenied, [&] { g->BreakLock(&silent_, nullptr, 0, "my own"); });
  ExpectScmError(kScmErrInvalidArgument, [&] { f->BreakLock(&silent_, nullptr, 0, "  "); });
  EXPECT_EQ(g->LockHolderName(), "bob");

  d->SetAuditLogOn(&notify_, nullptr, 0);
  EXPECT_EQ(f->BreakLock(&notify_, nullptr, 1, "bob is away"), 1);
  EXPECT_EQ(f->LockHolderName(), "");
  EXPECT_TRUE(IsReadOnly(work_ + "s.txt"));
  EXPECT_EQ(f->BreakLock(&notify_, nullptr, 1, "again"), 0) << "nobody holds it now";
  std::vector<ScmAuditEntry> log = d->AuditLog();
  ASSERT_FALSE(log.empty());
  // The last entry is still the successful break with its reason "bob is away", so the second
  // call, which found no lock, logged nothing.
  EXPECT_EQ(log.back().action, "break lock");
  EXPECT_EQ(log.back().user, "admin");
  EXPECT_EQ(log.back().entity, "s.txt");
  EXPECT_EQ(log.back().detail, "held by bob: bob is away");
  EXPECT_EQ(f->LockForUser(&notify_, nullptr, 1, "", 0), 1) << "free for anyone again";
  EXPECT_TRUE(dadorer::VerifyProject(projectPath_).ok);
}

TEST_F(FileTest, CheckInLockActions) {
  auto d = Create();
  ScmFile* f = AddText(*d, "m.txt", "1\n", 1);
  EXPECT_EQ(f->LockHolderName(), "admin");
  struct Case {
    int action;
    const char* holderAfter;
  };
  // The order matters, as each case starts from the lock the one before it left: admin keeps it,
  // releases it, leaving a free file stays free, and taking it makes admin the holder again.
  const Case cases[] = {{kScmLeaveLock, "admin"},
                        {kScmReleaseLock, ""},
                        {kScmLeaveLock, ""},
                        {kScmTakeLock, "admin"}};
  int n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // New content for every case, "2" to "5", so that no check-in is refused as unchanged.
    WriteFile(work_ + "m.txt", std::to_string(++n) + "\n");
    f->CheckInFile(&notify_, nullptr, c.action, 0, 0, 0, 1, 0, "", "", "", 0, ScmDateTime::Unset());
    EXPECT_EQ(f->LockHolderName(), c.holderAfter);
  }
}

TEST_F(FileTest, RemovedFilesLeaveTheListAndRefuseWork) {
  auto d = Create();
  ScmFile* f = AddText(*d, "r.txt", "x\n");
  // The user's own lock must not stop the removal, unlike a lock held by someone else.
  ASSERT_EQ(f->LockForUser(&notify_, nullptr, 0, "", 1), 1);
  EXPECT_EQ(f->RemoveFromDadorer(&notify_, nullptr, 0), 1);
  EXPECT_TRUE(f->IsRemoved());
  EXPECT_EQ(d->RootSubproject()->FindFile(work_ + "r.txt", 0), nullptr);
  // Duplicates are allowed here, so the unchanged content cannot be the cause and only the removal
  // can refuse the check-in.
  ExpectScmError(kScmErrRemoved, [&] { CheckIn(f, &silent_, "x", 1); });
  EXPECT_TRUE(std::filesystem::exists(work_ + "r.txt"));
  // The name is free again.
  EXPECT_NE(AddText(*d, "r.txt", "y\n"), nullptr);
  // One file, not two: the removed entry stays out of the list for a fresh connection as well.
  EXPECT_EQ(Open()->RootSubproject()->Files().size(), 1u);
}

// A file removed and added again is that file back: its history goes on at
// the next revision number, and the audit log says it was restored. Each
// route that adds a file by that name comes to the same.
TEST_F(FileTest, AFileAddedAgainAfterItsRemovalKeepsItsHistory) {
  enum Route { kSameSession, kRemovedElsewhere, kInACommittedSet, kInAnAbandonedSet, kOtherCase };
  struct Case {
    const char* name;
    Route route;
  } cases[] = {
      {"removed and added in one session", kSameSession},
      {"removed by another process since the list was read", kRemovedElsewhere},
      {"added again inside a committed change set", kInACommittedSet},
      {"added again inside an abandoned change set", kInAnAbandonedSet},
      {"added again under another case of its name", kOtherCase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    auto d = Create();
    ScmFile* f = AddText(*d, "r.txt", "one\n");
    WriteFile(work_ + "r.txt", "one\ntwo\n");
    ASSERT_EQ(CheckIn(f, &notify_, "second"), 1);
    const std::int64_t id = f->Id();
    ASSERT_EQ(d->RootSubproject()->Files().size(), 1u);
    if (c.route == kRemovedElsewhere) {
      auto other = Open();
      other->Login(&notify_, "admin", "secret1");
      ASSERT_EQ(
          other->RootSubproject()->FindFileByName("r.txt")->RemoveFromDadorer(&notify_, nullptr, 0),
          1);
    } else {
      ASSERT_EQ(f->RemoveFromDadorer(&notify_, nullptr, 0), 1);
    }
    const std::string name = c.route == kOtherCase ? "R.TXT" : "r.txt";
    if (c.route == kOtherCase)
      std::filesystem::rename(work_ + "r.txt", work_ + name);
    WriteFile(work_ + name, "one\ntwo\nthree\n");
    const bool inSet = c.route == kInACommittedSet || c.route == kInAnAbandonedSet;
    if (inSet)
      d->BeginChangeSet(&notify_);
    ScmFile* back =
        d->AddFile(&notify_, nullptr, nullptr, name, 1, "", "back again", "", 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Id(), id);
    EXPECT_FALSE(back->IsRemoved());
    EXPECT_EQ(back->TipRevisionNumber(), 3);
    EXPECT_EQ(d->RootSubproject()->Files().size(), 1u) << "listed once";
    if (c.route == kInAnAbandonedSet) {
      d->AbandonChangeSet(&notify_);
      EXPECT_EQ(d->RootSubproject()->FindFileByName(name), nullptr);
      auto again = Open();
      EXPECT_EQ(again->RootSubproject()->Files().size(), 0u) << "still removed";
      continue;
    }
    if (c.route == kInACommittedSet)
      d->CommitChangeSet(&notify_);
    auto again = Open();
    ASSERT_EQ(again->RootSubproject()->Files().size(), 1u);
    ScmFile* g = again->RootSubproject()->FindFileByName(name);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->EntityName(), name);
    auto revs = g->Revisions();
    ASSERT_EQ(revs.size(), 3u);
    EXPECT_EQ(g->RevisionContent(1), "one\n");
    EXPECT_EQ(g->RevisionContent(2), "one\ntwo\n");
    EXPECT_EQ(g->RevisionContent(3), "one\ntwo\nthree\n");
    EXPECT_EQ(revs.front().number == 3 ? revs.front().comment : revs.back().comment, "back again");
    auto audit = again->AuditLog(1);
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].action, "restore file");
    EXPECT_EQ(audit[0].entity, name);
    EXPECT_NE(audit[0].detail.find("revision 3"), std::string::npos) << audit[0].detail;
    auto report = dadorer::VerifyProject(projectPath_);
    EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems[0]);
  }
}

TEST_F(FileTest, AddFileRefusals) {
  auto d = Create();
  AddText(*d, "dup.txt", "x\n");
  // Names that differ only in case count as the same file.
  ExpectScmError(kScmErrDuplicate, [&] { AddText(*d, "DUP.TXT", "y\n"); });
  ExpectScmError(kScmErrNotFound, [&] {
    d->AddFile(&silent_, nullptr, nullptr, "absent.txt", 1, "", "", "", 0, 0, 0, 0, 0, 0, 1);
  });
}

TEST_F(FileTest, AddFileFromAnotherFolderKeepsThatFolder) {
  auto d = Create();
  std::filesystem::create_directories(root_ + "elsewhere");
  std::string other = root_ + "elsewhere" + kSep;
  WriteFile(other + "e.txt", "e\n");
  ScmFile* f =
      d->AddFile(&notify_, nullptr, nullptr, "e.txt", 0, other, "", "", 0, 0, 0, 0, 0, 1, 1);
  EXPECT_EQ(f->WorkingFilePath(), other + "e.txt");
  EXPECT_TRUE(IsReadOnly(other + "e.txt"));
  // The folder has to come back from the project itself, and the path lookup ignores case too.
  EXPECT_EQ(Open()->RootSubproject()->FindFile(other + "E.TXT", 0)->EntityName(), "e.txt");
}

TEST_F(FileTest, VersionLimitsDropOldRevisionsButKeepPermanentOnes) {
  auto d = Create();
  d->SetMaxASCIIDepth(3);
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "row " + std::to_string(i) + "\n";
  ScmFile* f = AddText(*d, "p.txt", text);
  std::vector<std::string> versions{text};
  for (int r = 2; r <= 12; ++r) {
    text += "more " + std::to_string(r) + "\n";
    WriteFile(work_ + "p.txt", text);
    CheckIn(f, &notify_, "", 0, r == 4 ? 1 : 0);
    versions.push_back(text);
  }
  auto revs = f->Revisions();
  std::vector<int> numbers;
  for (auto& r : revs)
    numbers.push_back(r.number);
  // The limit of 3 covers the permanent revision: 4 takes one place and the two newest take the
  // others. Survivors keep their numbers, so revision 4 is still compared with versions[3], and it
  // must read back although its neighbours are gone.
  EXPECT_EQ(numbers, (std::vector<int>{4, 11, 12}));  // the permanent one survives
  for (int n : numbers)
    EXPECT_EQ(f->RevisionContent(n), versions[n - 1]);
  EXPECT_TRUE(dadorer::VerifyProject(projectPath_).ok);
}

TEST_F(FileTest, CompressionShrinksWhatIsStored) {
  // What the project keeps wherever it keeps it (the project file, and the
  // vault beside it; not the journal, whose size follows its own rules),
  // with compression on and off.
  std::string text;
  // 2000 lines of 31 bytes make 62000 bytes, so the compressed project may grow by less than 6200.
  for (int i = 0; i < 2000; ++i)
    text += "the same words again and again\n";
  // Returns by how many bytes the project grows when the text is added. Each call creates a
  // project and deletes it at the end, so both runs start from nothing.
  auto stored = [&](bool compress) {
    auto d = Create();
    const std::string vault = d->VaultPath();
    if (d->UseCompression() != compress)
      d->SetUseCompression(&notify_, d->CurrentUser(), compress ? 1 : 0);
    std::uintmax_t before = 0, after = 0;
    auto measure = [&] {
      std::uintmax_t n = std::filesystem::file_size(projectPath_);
      for (auto& e : std::filesystem::recursive_directory_iterator(vault))
        if (e.is_regular_file())
          n += e.file_size();
      return n;
    };
    // Taken after the compression setting is written, so that its cost is not counted as stored
    // text.
    before = measure();
    AddText(*d, "big.txt", text);
    after = measure();
    EXPECT_EQ(d->RootSubproject()->Files().at(0)->RevisionContent(1), text);
    // The project is closed before its files are deleted.
    d.reset();
    std::filesystem::remove_all(vault);
    std::filesystem::remove(projectPath_);
    std::filesystem::remove(projectPath_ + "-journal");
    return after - before;
  };
  std::uintmax_t plain = stored(false), compressed = stored(true);
  EXPECT_GE(plain, text.size());  // the measure sees the stored bytes
  EXPECT_LT(compressed, text.size() / 10) << "without compression: " << plain;
}

TEST_F(FileTest, CheckInAndOutWithTimestampsAtCheckOutTime) {
  auto d = Create();
  d->SetWorkingFileTimeStampAtCheckOut(1);
  ScmDateTime old{2001, 2, 3, 4, 5, 6};
  WriteFile(work_ + "d.txt", "x\n");
  ScmFile* f = AddText(*d, "d.txt", "x\n");
  WriteFile(work_ + "d.txt", "y\n");
  // The date a caller passes is not the revision's: the engine's clock is.
  const auto start = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  f->CheckInFile(&notify_, nullptr, 2, 0, 0, 0, 1, 0, "dated", "v2", "", 0, old);
  // Start was cut to whole seconds, as the revision's date is, so a check-in within the same
  // second still passes. The 60 seconds above it leave room for a slow machine.
  EXPECT_GE(f->Revisions().back().date.ToUnixTime(), start);
  EXPECT_LE(f->Revisions().back().date.ToUnixTime(), start + 60);
  EXPECT_EQ(f->Revisions().back().label, "v2");
  std::filesystem::remove(work_ + "d.txt");
  // Selected by label, with revision 0 and no date.
  ASSERT_EQ(f->CheckOutFile(&notify_, nullptr, 2, 0, "v2", ScmDateTime::Unset(), 0, 1, "", 0), 1);
  auto t = std::filesystem::last_write_time(work_ + "d.txt");
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::file_clock::to_sys(t).time_since_epoch())
                  .count();
  EXPECT_GT(secs, old.ToUnixTime() + 1000);
  EXPECT_FALSE(IsReadOnly(work_ + "d.txt"));  // leaveWritable
  // By date: the newest revision at or before it; none is as old as the
  // date the caller passed.
  ExpectScmError(kScmErrNotFound, [&] {
    f->CheckOutFile(&silent_, nullptr, 2, 0, "", ScmDateTime{2001, 2, 3, 4, 5, 6}, 1, 1, "", 0);
  });
  ASSERT_EQ(
      f->CheckOutFile(&notify_, nullptr, 2, 0, "", ScmDateTime{2100, 1, 1, 0, 0, 0}, 1, 1, "", 0),
      1);
  EXPECT_EQ(ReadFile(work_ + "d.txt"), "y\n");
  ExpectScmError(kScmErrNotFound, [&] {
    f->CheckOutFile(&silent_, nullptr, 2, 0, "nolabel", ScmDateTime::Unset(), 1, 1, "", 0);
  });
  ExpectScmError(kScmErrDuplicate, [&] {
    // The content is new, so the refusal can only come from label "v2", which an earlier revision
    // already carries.
    WriteFile(work_ + "d.txt", "z\n");
    f->CheckInFile(&silent_, nullptr, 2, 0, 0, 0, 1, 0, "", "v2", "", 0, ScmDateTime::Unset());
  });
}

TEST_F(FileTest, DroppedOmegaRevisionsAreReclaimedFromTheVault) {
  auto d = Create();
  d->SetMaxBinaryDepth(2);
  // Without compression the size of the vault tells directly how many copies it holds.
  d->SetUseCompression(&notify_, nullptr, 0);
  std::uint32_t seed = 12345;
  auto blob = [&] {
    std::string b(40000, '\0');  // NUL bytes: binary
    // Starts at 1 to leave the first byte NUL. The seed runs on from call to call, so every blob
    // differs; its unsigned arithmetic wraps around by definition.
    for (std::size_t i = 1; i < b.size(); ++i)
      b[i] = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    return b;
  };
  std::vector<std::string> versions{blob()};
  WriteFile(work_ + "pic.bmp", versions[0]);
  ScmFile* f =
      d->AddFile(&notify_, nullptr, nullptr, "pic.bmp", 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
  for (int i = 0; i < 12; ++i) {
    versions.push_back(blob());
    WriteFile(work_ + "pic.bmp", versions.back());
    CheckIn(f, &notify_, "");
  }
  auto revs = f->Revisions();
  ASSERT_EQ(revs.size(), 2u);
  EXPECT_EQ(f->RevisionContent(revs[0].number), versions[revs[0].number - 1]);
  EXPECT_EQ(f->RevisionContent(revs[1].number), versions.back());
  std::uintmax_t vault = 0;
  for (auto& e : std::filesystem::directory_iterator(d->VaultPath()))
    vault += e.file_size();
  // Thirteen copies of 40000 bytes would be 520000. The two kept need 80000, and the bound of
  // 240000 leaves room for dropped data that is not yet reclaimed.
  EXPECT_LT(vault, 6 * versions[0].size());  // not all thirteen copies
  EXPECT_TRUE(dadorer::VerifyProject(projectPath_).ok);
  // Another connection that read the old pack still reads the new one.
  auto other = Open();
  EXPECT_EQ(other->RootSubproject()->FindFileByName("pic.bmp")->RevisionContent(0),
            versions.back());
}
