// Change sets: many changes written as one transaction, whole or not at all.
#include <filesystem>

#include "TestSupport.h"
#include "store/TestHooks.h"
#include "store/Verify.h"

using namespace dadtest;

namespace {
int CheckIn(ScmFile* f, ScmNotify* n, const std::string& comment, int removeWorkingFile = 0) {
  return f->CheckInFile(n, f->DadorerUser(), 2, 0, removeWorkingFile, 0, 1, 0, comment, "", "", 0,
                        ScmDateTime::Unset());
}
ScmFile* FindFile(ScmDadorer& d, const std::string& name) {
  for (ScmFile* f : d.RootSubproject()->Files())
    if (f->EntityName() == name)
      return f;
  return nullptr;
}
// Incompressible text that is larger than what the project file keeps inline,
// so its revisions go to the vault packs.
std::string BigText(const std::string& stamp) {
  std::string s;
  unsigned x = 2463534242u;
  for (char c : stamp)
    x = x * 31 + static_cast<unsigned char>(c);
  while (s.size() < 64 * 1024) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    s += std::to_string(x) + (x % 7 ? " " : "\n");
  }
  return s + stamp + "\n";
}
}  // namespace

class ChangeSetTest : public ProjectFixture {};

// Check-ins, an add, a lock, an unlock and a removal in one set: another
// reader of the project sees none of it until the commit, then all of it.
TEST_F(ChangeSetTest, CommittedSetReachesTheProjectWholeAndOnlyAtCommit) {
  auto d = Create();
  ScmFile* a = AddText(*d, "a.pas", "a1\n");
  ScmFile* b = AddText(*d, "b.pas", BigText("b1"));
  ScmFile* c = AddText(*d, "c.pas", "c1\n", 1);
  ScmFile* gone = AddText(*d, "gone.pas", "g1\n");
  auto other = Open();
  other->Login(&notify_, "admin", "secret1");

  ScmChangeSet set(d.get(), &notify_);
  EXPECT_TRUE(d->InChangeSet());
  WriteFile(work_ + "a.pas", "a2\n");
  WriteFile(work_ + "b.pas", BigText("b2"));
  ASSERT_EQ(CheckIn(a, &notify_, "set"), 1);
  ASSERT_EQ(CheckIn(b, &notify_, "set"), 1);
  WriteFile(work_ + "new.pas", "n1\n");
  ASSERT_NE(d->AddFile(&notify_, d->CurrentUser(), nullptr, "new.pas", 1, "", "set", "", 0, 0, 0, 0,
                       0, 0, 0),
            nullptr);
  ASSERT_EQ(a->LockForUser(&notify_, nullptr, 0, "", 0), 1);
  ASSERT_EQ(c->UnlockForUser(&notify_, nullptr, 0, ""), 1);
  ASSERT_EQ(gone->RemoveFromDadorer(&notify_, nullptr, 1), 1);
  // Nothing of the set is stored yet; the working file of the removal is
  // still there.
  EXPECT_TRUE(std::filesystem::exists(work_ + "gone.pas"));
  {
    auto peek = Open();
    peek->Login(&notify_, "admin", "secret1");
    EXPECT_EQ(FindFile(*peek, "a.pas")->TipRevisionNumber(), 1);
    EXPECT_EQ(FindFile(*peek, "new.pas"), nullptr);
    EXPECT_NE(FindFile(*peek, "gone.pas"), nullptr);
    EXPECT_EQ(FindFile(*peek, "c.pas")->LockHolderName(), "admin");
  }
  set.Commit();
  EXPECT_FALSE(d->InChangeSet());
  EXPECT_FALSE(std::filesystem::exists(work_ + "gone.pas"));

  auto after = Open();
  after->Login(&notify_, "admin", "secret1");
  EXPECT_EQ(FindFile(*after, "a.pas")->TipRevisionNumber(), 2);
  EXPECT_EQ(FindFile(*after, "a.pas")->LockHolderName(), "admin");
  EXPECT_EQ(FindFile(*after, "b.pas")->RevisionContent(0), BigText("b2"));
  EXPECT_EQ(FindFile(*after, "c.pas")->LockHolderName(), "");
  EXPECT_NE(FindFile(*after, "new.pas"), nullptr);
  EXPECT_EQ(FindFile(*after, "gone.pas"), nullptr);
  dadorer::VerifyReport report = dadorer::VerifyProject(projectPath_);
  EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems.front());
}

// Dropped sets, by AbandonChangeSet and by the RAII object going out of
// scope: nothing reaches the project, the objects show the stored state, and
// no working file was deleted for a change that never happened.
TEST_F(ChangeSetTest, AbandonedSetLeavesNothingAndKeepsTheWorkingFiles) {
  for (int viaScope = 0; viaScope < 2; ++viaScope) {
    SCOPED_TRACE(viaScope ? "out of scope" : "AbandonChangeSet");
    TearDown();
    SetUp();
    auto d = Create();
    ScmFile* a = AddText(*d, "a.pas", "a1\n");
    ScmFile* b = AddText(*d, "b.pas", BigText("b1"));
    ScmFile* added = nullptr;
    {
      ScmChangeSet set(d.get(), &notify_);
      WriteFile(work_ + "a.pas", "a2\n");
      WriteFile(work_ + "b.pas", BigText("b2"));
      ASSERT_EQ(CheckIn(a, &notify_, "dropped", 1), 1);
      ASSERT_EQ(CheckIn(b, &notify_, "dropped"), 1);
      added = AddText(*d, "new.pas", "n1\n");
      ASSERT_EQ(b->LockForUser(&notify_, nullptr, 0, "", 0), 1);
      if (!viaScope)
        set.Abandon();
    }
    EXPECT_FALSE(d->InChangeSet());
    EXPECT_EQ(a->TipRevisionNumber(), 1);
    EXPECT_EQ(b->TipRevisionNumber(), 1);
    EXPECT_EQ(b->LockHolderName(), "");
    EXPECT_TRUE(added->IsRemoved());
    EXPECT_EQ(FindFile(*d, "new.pas"), nullptr);
    EXPECT_EQ(ReadFile(work_ + "a.pas"), "a2\n");  // removeWorkingFile waited for the commit
    // The project goes on as before: the same changes again, committed.
    ASSERT_EQ(CheckIn(a, &notify_, "again"), 1);
    ASSERT_EQ(CheckIn(b, &notify_, "again"), 1);
    EXPECT_EQ(b->RevisionContent(0), BigText("b2"));
    dadorer::VerifyReport report = dadorer::VerifyProject(projectPath_);
    EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems.front());
  }
}

// A dropped set takes back the users and subprojects it made and the
// properties it changed; making them again afterwards (the ids may come
// again) gives objects of their own.
TEST_F(ChangeSetTest, AbandonedSetTakesBackUsersSubprojectsAndProperties) {
  auto d = Create();
  ScmSubproject* root = d->RootSubproject();
  ScmUser* admin = d->CurrentUser();
  const std::size_t usersBefore = d->Users().size();
  const std::string mail = admin->MailName(), build = root->BuildCommand(),
                    description = d->Description();
  auto addSub = [&] {
    return d->AddSubproject(&notify_, nullptr, nullptr, "sub", work_ + "sub/", 0, "", "", 0, "");
  };
  ScmUser* carol = nullptr;
  ScmSubproject* sub = nullptr;
  {
    ScmChangeSet set(d.get(), &notify_);
    carol = d->AddUser(&notify_, nullptr, "carol", "carol-secret", 0, 0, 0);
    ASSERT_NE(carol, nullptr);
    sub = addSub();
    ASSERT_NE(sub, nullptr);
    admin->SetMailName(&notify_, nullptr, "admin@example.org");
    root->SetBuildCommand(&notify_, nullptr, "make");
    d->SetDescription(&notify_, nullptr, "dropped");
    ASSERT_EQ(root->Children().size(), 1u);
    ASSERT_EQ(d->FindUser("carol"), carol);
  }
  EXPECT_EQ(d->FindUser("carol"), nullptr);
  EXPECT_EQ(d->Users().size(), usersBefore);
  EXPECT_TRUE(root->Children().empty());
  EXPECT_EQ(root->FindChild("sub", 0), nullptr);
  EXPECT_EQ(admin->MailName(), mail);
  EXPECT_EQ(root->BuildCommand(), build);
  EXPECT_EQ(d->Description(), description);
  EXPECT_EQ(d->PollForChanges(&notify_, 0), 0);

  ScmUser* again = d->AddUser(&notify_, nullptr, "carol", "carol-secret", 0, 0, 0);
  ScmSubproject* subAgain = addSub();
  EXPECT_NE(again, carol);
  EXPECT_NE(subAgain, sub);
  EXPECT_EQ(d->FindUser("carol"), again);
  ASSERT_EQ(root->Children().size(), 1u);
  EXPECT_EQ(root->Children().front(), subAgain);
  auto other = Open();
  other->Login(&notify_, "admin", "secret1");
  EXPECT_NE(other->FindUser("carol"), nullptr);
  EXPECT_EQ(other->Description(), description);
}

// A refused change inside a set undoes itself alone; the rest commits.
TEST_F(ChangeSetTest, RefusedChangeInsideASetLeavesTheOthers) {
  auto d = Create();
  ScmFile* a = AddText(*d, "a.pas", "a1\n");
  ScmFile* same = AddText(*d, "same.pas", "s1\n");
  AddText(*d, "dup.pas", "d1\n");
  d->BeginChangeSet(&notify_);
  WriteFile(work_ + "a.pas", "a2\n");
  ASSERT_EQ(CheckIn(a, &notify_, "ok"), 1);
  ExpectScmError(kScmErrUnchanged, [&] { CheckIn(same, &silent_, "unchanged"); });
  ExpectScmError(kScmErrDuplicate, [&] { AddText(*d, "dup.pas", "d2\n"); });
  d->CommitChangeSet(&notify_);
  auto after = Open();
  after->Login(&notify_, "admin", "secret1");
  EXPECT_EQ(FindFile(*after, "a.pas")->TipRevisionNumber(), 2);
  EXPECT_EQ(FindFile(*after, "same.pas")->TipRevisionNumber(), 1);
}

// Nested sets join the outer one, which alone writes; an inner abandon drops
// the whole set; a commit without a set is refused.
TEST_F(ChangeSetTest, NestedSetsJoinTheOuterOne) {
  auto d = Create();
  ScmFile* a = AddText(*d, "a.pas", "a1\n");
  d->BeginChangeSet(&notify_);
  d->BeginChangeSet(&notify_);
  WriteFile(work_ + "a.pas", "a2\n");
  ASSERT_EQ(CheckIn(a, &notify_, "inner"), 1);
  d->CommitChangeSet(&notify_);
  EXPECT_TRUE(d->InChangeSet());
  {
    auto peek = Open();
    peek->Login(&notify_, "admin", "secret1");
    EXPECT_EQ(FindFile(*peek, "a.pas")->TipRevisionNumber(), 1);
  }
  d->CommitChangeSet(&notify_);
  EXPECT_FALSE(d->InChangeSet());
  EXPECT_EQ(Open()->RootSubproject()->Files().front()->TipRevisionNumber(), 2);

  d->BeginChangeSet(&notify_);
  d->BeginChangeSet(&notify_);
  WriteFile(work_ + "a.pas", "a3\n");
  ASSERT_EQ(CheckIn(a, &notify_, "dropped"), 1);
  d->AbandonChangeSet(&notify_);
  EXPECT_FALSE(d->InChangeSet());
  EXPECT_EQ(a->TipRevisionNumber(), 2);
  ExpectScmError(kScmErrInvalidArgument, [&] { d->CommitChangeSet(&silent_); });
}

// Adding many files is one set, packs written without their own flush until
// the commit: the project holds them all and verifies.
TEST_F(ChangeSetTest, ManyAddsInOneSetVerify) {
  auto d = Create();
  {
    ScmChangeSet set(d.get(), &notify_);
    for (int i = 0; i < 40; ++i)
      AddText(*d, "u" + std::to_string(i) + ".pas",
              i % 4 ? "unit " + std::to_string(i) + "\n" : BigText(std::to_string(i)));
    set.Commit();
  }
  auto after = Open();
  EXPECT_EQ(after->RootSubproject()->Files().size(), 40u);
  dadorer::VerifyReport report = dadorer::VerifyProject(projectPath_);
  EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems.front());
}
