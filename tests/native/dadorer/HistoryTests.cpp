// The project's history as a whole: change sets with numbers, labels of the
// project, the state as of a set, a date or a label, and blame.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "store/Verify.h"

using namespace dadtest;

namespace {
int CheckIn(ScmFile* f, ScmNotify* n, const std::string& comment) {
  return f->CheckInFile(n, f->DadorerUser(), 2, 0, 0, 0, 1, 0, comment, "", "", 0,
                        ScmDateTime::Unset());
}
// name -> revision, for comparing states.
std::vector<std::pair<std::string, int>> Pairs(const std::vector<ScmStateEntry>& list) {
  std::vector<std::pair<std::string, int>> out;
  for (const ScmStateEntry& e : list)
    out.emplace_back(e.name, e.revision);
  return out;
}
using Expected = std::vector<std::pair<std::string, int>>;
}  // namespace

class HistoryTest : public ProjectFixture {};

// Each add or check-in outside a set is a set of its own; a change set is
// one number for all its revisions and removals, in the order made, with
// the first comment given; a set of lock changes alone makes no set.
TEST_F(HistoryTest, SetsAreNumberedAndReadBackWithTheirFiles) {
  auto d = Create();
  ScmFile* a = AddText(*d, "a.pas", "a1\n");
  ScmFile* b = AddText(*d, "b.pas", "b1\n");
  ScmFile* c = AddText(*d, "c.pas", "c1\n");
  ASSERT_EQ(d->ChangeSets().size(), 3u);
  {
    ScmChangeSet set(d.get(), &notify_);
    WriteFile(work_ + "a.pas", "a2\n");
    WriteFile(work_ + "b.pas", "b2\n");
    ASSERT_EQ(CheckIn(a, &notify_, ""), 1);  // no comment: the next one names the set
    ASSERT_EQ(CheckIn(b, &notify_, "both files"), 1);
    ASSERT_EQ(c->RemoveFromDadorer(&notify_, nullptr, 0), 1);
    set.Commit();
  }
  {
    ScmChangeSet locks(d.get(), &notify_);
    ASSERT_EQ(a->LockForUser(&notify_, nullptr, 0, "", 0), 1);
    locks.Commit();
  }
  std::vector<ScmChangeSetInfo> sets = d->ChangeSets();
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[0].number, 4);  // newest first
  EXPECT_EQ(sets[3].number, 1);
  EXPECT_EQ(sets[0].user, "admin");
  EXPECT_EQ(sets[0].comment, "both files");
  EXPECT_EQ(sets[3].comment, "first");
  EXPECT_FALSE(sets[0].date.IsUnset());
  EXPECT_EQ(d->ChangeSets(2).size(), 2u);
  ASSERT_EQ(d->ChangeSets(0, 3).size(), 2u);
  EXPECT_EQ(d->ChangeSets(0, 3)[0].number, 2);

  ScmChangeSetDetail four = d->ReadChangeSet(4);
  ASSERT_EQ(four.entries.size(), 3u);
  EXPECT_EQ(four.entries[0].name, "a.pas");
  EXPECT_EQ(four.entries[0].revision, 2);
  EXPECT_EQ(four.entries[1].name, "b.pas");
  EXPECT_EQ(four.entries[2].name, "c.pas");
  EXPECT_EQ(four.entries[2].revision, 0);
  EXPECT_EQ(four.entries[2].removedTip, 1);
  EXPECT_EQ(d->ReadChangeSet(2).entries.size(), 1u);
  EXPECT_EQ(d->ReadChangeSet(2).entries[0].name, "b.pas");

  // Each revision names its set, also read by another process.
  auto other = Open();
  other->Login(&notify_, "admin", "secret1");
  std::vector<ScmRevisionInfo> revs = other->RootSubproject()->FindFileByName("a.pas")->Revisions();
  ASSERT_EQ(revs.size(), 2u);
  EXPECT_EQ(revs[0].setNumber, 1);
  EXPECT_EQ(revs[1].setNumber, 4);
  ExpectScmError(kScmErrNotFound, [&] { other->ReadChangeSet(5); });
  ExpectScmError(kScmErrNotFound, [&] { other->ReadChangeSet(0); });
}

// A set that is abandoned, or a change refused inside a set, leaves no
// number behind; the next committed set takes the next number.
TEST_F(HistoryTest, DroppedSetsAndRefusedChangesLeaveNoSet) {
  auto d = Create();
  ScmFile* a = AddText(*d, "a.pas", "a1\n");
  {
    ScmChangeSet set(d.get(), &notify_);
    WriteFile(work_ + "a.pas", "a2\n");
    ASSERT_EQ(CheckIn(a, &notify_, "dropped"), 1);
    set.Abandon();
  }
  {
    ScmChangeSet set(d.get(), &notify_);
    // Unchanged: refused, and the set has nothing yet.
    WriteFile(work_ + "a.pas", "a1\n");
    ExpectScmError(kScmErrUnchanged, [&] { CheckIn(a, &silent_, "same"); });
    WriteFile(work_ + "a.pas", "a3\n");
    ASSERT_EQ(CheckIn(a, &notify_, "kept"), 1);
    set.Commit();
  }
  std::vector<ScmChangeSetInfo> sets = d->ChangeSets();
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].number, 2);
  EXPECT_EQ(sets[0].comment, "kept");
  EXPECT_EQ(d->ReadChangeSet(2).entries.size(), 1u);
  EXPECT_TRUE(dadorer::VerifyProject(projectPath_).ok);
}

// The state as of each set: files made later are not in it, a removed file
// is until its removal, and a file added again is back with the next
// revision. A date picks the newest set at or before it.
TEST_F(HistoryTest, StateAsOfASetAndADate) {
  auto d = Create();
  ScmFile* a = AddText(*d, "a.pas", "a1\n");  // set 1
  ScmSubproject* sub =
      d->AddSubproject(&notify_, nullptr, nullptr, "lib", work_ + "lib", 0, "", "", 0, "");
  std::filesystem::create_directories(work_ + "lib");
  WriteFile(work_ + "lib" + kSep + "l.pas", "l1\n");
  ASSERT_NE(d->AddFile(&notify_, nullptr, sub, "l.pas", 1, "", "lib", "", 0, 0, 0, 0, 0, 0, 0),
            nullptr);                         // set 2
  ScmFile* b = AddText(*d, "b.pas", "b1\n");  // set 3
  WriteFile(work_ + "a.pas", "a2\n");
  ASSERT_EQ(CheckIn(a, &notify_, "a2"), 1);                  // set 4
  ASSERT_EQ(b->RemoveFromDadorer(&notify_, nullptr, 0), 1);  // set 5
  WriteFile(work_ + "b.pas", "b again\n");
  AddText(*d, "b.pas", "b again\n");  // set 6: b.pas revision 2

  auto state = [&](std::int64_t n, ScmSubproject* s = nullptr) {
    return Pairs(d->StateAsOfSet(n, s));
  };
  EXPECT_EQ(state(0), Expected{});
  EXPECT_EQ(state(1), (Expected{{"a.pas", 1}}));
  EXPECT_EQ(state(3), (Expected{{"a.pas", 1}, {"b.pas", 1}, {"l.pas", 1}}));
  EXPECT_EQ(state(4), (Expected{{"a.pas", 2}, {"b.pas", 1}, {"l.pas", 1}}));
  EXPECT_EQ(state(5), (Expected{{"a.pas", 2}, {"l.pas", 1}}));
  EXPECT_EQ(state(6), (Expected{{"a.pas", 2}, {"b.pas", 2}, {"l.pas", 1}}));
  EXPECT_EQ(state(99), state(6));
  EXPECT_EQ(state(6, sub), (Expected{{"l.pas", 1}}));
  EXPECT_EQ(state(1, sub), Expected{});

  // Dates: the sets were made within a second; give them times a minute
  // apart from 2027-01-02 17:00 UTC (with the project closed: Windows
  // keeps its files to the one connection).
  d.reset();
  ExecSql(projectPath_, "UPDATE change_sets SET time = 1798909200 + (number - 1) * 60");
  d = Open();
  d->Login(&notify_, "admin", "secret1");
  ScmDateTime t = ScmDateTime::FromUnixTime(1798909200);
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.hour, 17);
  EXPECT_EQ(d->ChangeSetAsOf(t), 1);
  EXPECT_EQ(d->ChangeSetAsOf(ScmDateTime::FromUnixTime(1798909200 + 3 * 60 + 59)), 4);
  EXPECT_EQ(d->ChangeSetAsOf(ScmDateTime::FromUnixTime(1798909199)), 0);
  EXPECT_EQ(d->ChangeSetAsOf(ScmDateTime::FromUnixTime(1798909200 + 86400)), 6);
  ExpectScmError(kScmErrInvalidArgument, [&] { d->ChangeSetAsOf(ScmDateTime::Unset()); });
}

// A label of the project holds the tips of the whole tree (or of a
// subproject and everything below it) when it was made, whatever came after;
// names are unique without case; the version limits keep its revisions.
TEST_F(HistoryTest, LabelsNameAWholeTreeState) {
  auto d = Create();
  ScmFile* a = AddText(*d, "a.pas", "a1\n");
  ScmSubproject* sub =
      d->AddSubproject(&notify_, nullptr, nullptr, "lib", work_ + "lib", 0, "", "", 0, "");
  std::filesystem::create_directories(work_ + "lib");
  WriteFile(work_ + "lib" + kSep + "l.pas", "l1\n");
  ScmFile* l = d->AddFile(&notify_, nullptr, sub, "l.pas", 1, "", "lib", "", 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(l, nullptr);
  ScmProjectLabel rel = d->AddLabel(&notify_, nullptr, "Release 1", "Friday's release", nullptr);
  EXPECT_EQ(rel.setNumber, 2);
  EXPECT_EQ(rel.user, "admin");
  d->AddLabel(&notify_, nullptr, "lib-only", "", sub);
  ExpectScmError(kScmErrDuplicate,
                 [&] { d->AddLabel(&silent_, nullptr, "RELEASE 1", "", nullptr); });
  ExpectScmError(kScmErrInvalidArgument,
                 [&] { d->AddLabel(&silent_, nullptr, "  ", "", nullptr); });

  d->SetMaxASCIIDepth(2);
  for (int i = 2; i <= 4; ++i) {
    WriteFile(work_ + "a.pas", "a" + std::to_string(i) + "\n");
    ASSERT_EQ(CheckIn(a, &notify_, "more"), 1);
  }
  AddText(*d, "later.pas", "x\n");
  EXPECT_EQ(Pairs(d->StateOfLabel("release 1")), (Expected{{"a.pas", 1}, {"l.pas", 1}}));
  EXPECT_EQ(Pairs(d->StateOfLabel("lib-only")), (Expected{{"l.pas", 1}}));
  // Revision 1 of a.pas is kept for the label; 2 and 3 went to the limit.
  std::vector<ScmRevisionInfo> revs = a->Revisions();
  ASSERT_EQ(revs.size(), 2u);
  EXPECT_EQ(revs[0].number, 1);
  EXPECT_EQ(revs[1].number, 4);
  EXPECT_EQ(a->RevisionContent(1), "a1\n");
  // As of a set whose revision the limits dropped, the file is said to have
  // no stored revision, never an older one.
  EXPECT_EQ(Pairs(d->StateAsOfSet(3, nullptr)), (Expected{{"a.pas", 0}, {"l.pas", 1}}));

  std::vector<ScmProjectLabel> labels = d->Labels();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].name, "Release 1");
  EXPECT_EQ(labels[0].comment, "Friday's release");
  EXPECT_EQ(labels[1].subprojectId, sub->Id());
  ExpectScmError(kScmErrNotFound, [&] { d->StateOfLabel("nope"); });
  {
    ScmChangeSet set(d.get(), &notify_);
    ExpectScmError(kScmErrInvalidArgument,
                   [&] { d->AddLabel(&silent_, nullptr, "in a set", "", nullptr); });
  }
  EXPECT_TRUE(dadorer::VerifyProject(projectPath_).ok);
  // Verify names a label whose revision is gone and a revision of no set.
  d.reset();
  ExecSql(projectPath_,
          "PRAGMA foreign_keys = OFF; DELETE FROM revisions WHERE number = 1 AND file_id = "
          "(SELECT id FROM files WHERE name = 'l.pas'); "
          "UPDATE revisions SET set_number = 999 WHERE number = 4;");
  dadorer::VerifyReport report = dadorer::VerifyProject(projectPath_);
  EXPECT_FALSE(report.ok);
  std::string all;
  for (const std::string& p : report.problems)
    all += p + "\n";
  EXPECT_NE(all.find("label Release 1 names revision 1 of file l.pas"), std::string::npos) << all;
  EXPECT_NE(all.find("file a.pas, revision 4 names no change set"), std::string::npos) << all;
}

// With security only an administrator removes a label; making and removing
// one are written to the audit log even when the log is off.
TEST_F(HistoryTest, LabelRemovalIsAnAdministratorsAndAudited) {
  {
    auto d = Create(true);
    d->SetAuditLogOn(&notify_, nullptr, 0);
    d->AddUser(&notify_, nullptr, "bob", "pw1234", 0, 0, 0);
    AddText(*d, "a.pas", "a1\n");
  }
  auto bob = Open();
  bob->Login(&notify_, "bob", "pw1234");
  bob->AddLabel(&notify_, nullptr, "R1", "by bob", nullptr);
  ExpectScmError(kScmErrAccessDenied, [&] { bob->RemoveLabel(&silent_, nullptr, "R1"); });
  ASSERT_EQ(bob->Labels().size(), 1u);
  auto admin = Open();
  admin->Login(&notify_, "admin", "secret1");
  ExpectScmError(kScmErrNotFound, [&] { admin->RemoveLabel(&silent_, nullptr, "R2"); });
  admin->RemoveLabel(&notify_, nullptr, "r1");
  EXPECT_TRUE(admin->Labels().empty());
  std::vector<std::string> actions;
  for (const ScmAuditEntry& e : admin->AuditLog())
    if (e.entity == "R1")
      actions.push_back(e.user + " " + e.action);
  EXPECT_EQ(actions, (std::vector<std::string>{"bob add label", "admin remove label"}));
  // The name is free again.
  admin->AddLabel(&notify_, nullptr, "R1", "", nullptr);
}

// Blame gives each line of the tip to the revision that brought it, over
// insertions, deletions and a changed line.
TEST_F(HistoryTest, BlameFollowsInsertionsAndDeletions) {
  auto d = Create();
  ScmFile* f = AddText(*d, "u.pas", "one\ntwo\nthree\n");  // revision 1
  WriteFile(work_ + "u.pas", "zero\none\ntwo\nthree\nfour\n");
  ASSERT_EQ(CheckIn(f, &notify_, "insert"), 1);  // 2: zero and four
  WriteFile(work_ + "u.pas", "zero\none\nTWO\nfour\n");
  ASSERT_EQ(CheckIn(f, &notify_, "change"), 1);  // 3: two changed, three deleted
  WriteFile(work_ + "u.pas", "zero\nTWO\nfour\nfive");
  ASSERT_EQ(CheckIn(f, &notify_, "delete"), 1);  // 4: one deleted, five without a line end
  std::vector<ScmBlameLine> lines = f->Blame();
  std::vector<std::pair<std::string, int>> got;
  for (const ScmBlameLine& l : lines) {
    got.emplace_back(l.text, l.revision);
    EXPECT_EQ(l.author, "admin");
  }
  EXPECT_EQ(got, (Expected{{"zero", 2}, {"TWO", 3}, {"four", 2}, {"five", 4}}));

  WriteFile(work_ + "bin.dat", std::string("\0\1\2", 3));
  ScmFile* bin =
      d->AddFile(&notify_, nullptr, nullptr, "bin.dat", 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
  ExpectScmError(kScmErrInvalidArgument, [&] { bin->Blame(); });
}

// A project of format 3 is upgraded: its revisions become sets, one per
// author, second and comment, in time order, and a removed file is out of
// the newest state only.
TEST_F(HistoryTest, FormatThreeProjectGetsSetsFromItsRevisions) {
  {
    auto d = Create();
    ScmFile* a = AddText(*d, "a.pas", "a1\n");
    AddText(*d, "b.pas", "b1\n");
    ScmFile* c = AddText(*d, "c.pas", "c1\n");
    WriteFile(work_ + "a.pas", "a2\n");
    ASSERT_EQ(CheckIn(a, &notify_, "later"), 1);
    ASSERT_EQ(c->RemoveFromDadorer(&notify_, nullptr, 0), 1);
  }
  // Back to format 3 as its engine wrote it: three adds in one second with
  // one comment, then a check-in a minute later.
  ExecSql(projectPath_,
          "DROP TABLE label_files; DROP TABLE labels; DROP TABLE removals; "
          "DROP INDEX revisions_set; ALTER TABLE revisions DROP COLUMN set_number; "
          "DROP TABLE change_sets; UPDATE revisions SET time = 1798909200; "
          "UPDATE revisions SET time = 1798909260 WHERE comment = 'later'; "
          "PRAGMA user_version = 3;");
  auto d = Open();
  EXPECT_EQ(QueryInt(projectPath_, "PRAGMA user_version"), 4);
  d->Login(&notify_, "admin", "secret1");
  std::vector<ScmChangeSetInfo> sets = d->ChangeSets();
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[1].comment, "first");
  EXPECT_EQ(d->ReadChangeSet(1).entries.size(), 3u);
  EXPECT_EQ(sets[0].comment, "later");
  EXPECT_EQ(Pairs(d->StateAsOfSet(1, nullptr)),
            (Expected{{"a.pas", 1}, {"b.pas", 1}, {"c.pas", 1}}));
  EXPECT_EQ(Pairs(d->StateAsOfSet(2, nullptr)), (Expected{{"a.pas", 2}, {"b.pas", 1}}));
  EXPECT_EQ(d->RootSubproject()->FindFileByName("a.pas")->Revisions()[1].setNumber, 2);
  // New sets follow on.
  AddText(*d, "d.pas", "d1\n");
  EXPECT_EQ(d->ChangeSets()[0].number, 3);
  EXPECT_TRUE(dadorer::VerifyProject(projectPath_).ok);
}

// A subproject's last check-ins read together are each file's newest
// revision as its own history gives it: a file checked in again shows the
// new revision, a removed file and the files of a child are left out.
TEST_F(HistoryTest, TipRevisionsAreEachLiveFilesNewestRevision) {
  auto d = Create();
  ScmFile* a = AddText(*d, "a.pas", "a1\n");
  ScmFile* b = AddText(*d, "b.pas", "b1\n");
  ScmFile* gone = AddText(*d, "gone.pas", "g1\n");
  WriteFile(work_ + "a.pas", "a2\n");
  ASSERT_EQ(CheckIn(a, &notify_, "second of a"), 1);
  WriteFile(work_ + "a.pas", "a3\n");
  ASSERT_EQ(CheckIn(a, &notify_, "third of a"), 1);
  ASSERT_EQ(gone->RemoveFromDadorer(&notify_, nullptr, 0), 1);
  ScmSubproject* root = d->RootSubproject();
  ScmSubproject* src =
      d->AddSubproject(&notify_, nullptr, root, "src", work_ + "src", 0, "", "", 0, "");
  ASSERT_NE(src, nullptr);
  std::filesystem::create_directories(work_ + "src");
  WriteFile(work_ + "src" + kSep + "c.pas", "c1\n");
  ASSERT_NE(d->AddFile(&notify_, nullptr, src, "c.pas", 1, "", "in src", "", 0, 0, 0, 0, 0, 0, 0),
            nullptr);

  std::vector<std::pair<ScmFile*, ScmRevisionInfo>> tips = root->TipRevisions();
  std::map<std::string, ScmRevisionInfo> byName;
  for (const auto& [file, tip] : tips)
    byName[file->EntityName()] = tip;
  ASSERT_EQ(tips.size(), 2u);
  ASSERT_EQ(byName.count("a.pas"), 1u);
  ASSERT_EQ(byName.count("b.pas"), 1u);
  EXPECT_EQ(byName["a.pas"].number, 3);
  EXPECT_EQ(byName["a.pas"].comment, "third of a");
  EXPECT_EQ(byName["b.pas"].number, 1);
  for (ScmFile* f : {a, b}) {
    SCOPED_TRACE(f->EntityName());
    const ScmRevisionInfo newest = f->Revisions().back();
    const ScmRevisionInfo& tip = byName[f->EntityName()];
    EXPECT_EQ(tip.author, newest.author);
    EXPECT_EQ(tip.date.ToUnixTime(), newest.date.ToUnixTime());
    EXPECT_EQ(tip.hash, newest.hash);
    EXPECT_EQ(tip.setNumber, newest.setNumber);
  }
  auto inSrc = src->TipRevisions();
  ASSERT_EQ(inSrc.size(), 1u);
  EXPECT_EQ(inSrc[0].first->EntityName(), "c.pas");
  EXPECT_EQ(inSrc[0].second.comment, "in src");
}
