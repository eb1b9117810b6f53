// Every write, sync or allocation of SQLite, and every write and flush of a
// vault pack, failing in turn, once or from then on, during each kind of
// change (the check-ins and the new file are large enough to go to a pack).
// Each failure must reach the caller as an ScmException, leave the change
// whole or absent (in the project and in the session's view), let the same
// session do the change once the fault is gone, and leave a project that
// passes the engine's check. Throughout, no commit of the project may come
// while a pack holds bytes that were not flushed: a revision recorded before
// its bytes are on the disk is lost with the power, though a killed process
// keeps them (the page cache survives it).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FaultInjection.h"
#include "RobustSupport.h"
#include <dadorer/ScmTesting.h>

#include "store/TestHooks.h"
#include "store/Verify.h"

namespace robust {

namespace {

enum class State { Absent, Present, Other };

const char* Name(State s) {
  return s == State::Absent ? "absent" : s == State::Present ? "present" : "half made";
}

struct Change {
  const char* name;
  bool packs;                             // writes a pack in the vault
  std::function<void(Session&)> prepare;  // before the fault is armed
  std::function<bool(Session&)> run;      // the change; false: refused without exception
  std::function<State(Session&)> state;
};

std::vector<Change> Changes(const fs::path& work) {
  const std::string edited = LargeContent("edited under faults");
  const std::string extra = LargeContent("a new file");
  const std::string inSet[] = {LargeContent("first of a set"), LargeContent("second of a set")};
  // The sets check in files 1 and 3.
  auto prepareSet = [=](Session& s) {
    s.File(3)->LockForUser(&s.notify, s.user, 0, "", 1);
    WriteFile(work / FileName(1), inSet[0]);
    WriteFile(work / FileName(3), inSet[1]);
  };
  auto setState = [=](Session& s) {
    int made = 0;
    for (int k : {0, 1}) {
      ScmFile* f = s.File(k == 0 ? 1 : 3);
      if (f->TipRevisionNumber() == 2 && f->RevisionContent(2) == inSet[k])
        ++made;
      else if (f->TipRevisionNumber() != 1 || f->RevisionCount() != 1)
        return State::Other;
    }
    return made == 2 ? State::Present : made == 0 ? State::Absent : State::Other;
  };
  return {
      {"check-in", true, [=](Session&) { WriteFile(work / FileName(1), edited); },
       [](Session& s) {
         return s.File(1)->CheckInFile(&s.notify, s.user, kScmLeaveLock, 0, 0, 0, 0, 0, "edit", "",
                                       "", 0, ScmDateTime::Unset()) != 0;
       },
       [=](Session& s) {
         ScmFile* f = s.File(1);
         if (f->TipRevisionNumber() == 1 && f->RevisionCount() == 1)
           return State::Absent;
         if (f->TipRevisionNumber() == 2 && f->RevisionContent(2) == edited)
           return State::Present;
         return State::Other;
       }},
      {"lock", false, [](Session&) {},
       [](Session& s) { return s.File(2)->LockForUser(&s.notify, s.user, 0, "note", 0) != 0; },
       [](Session& s) {
         std::string h = s.File(2)->LockHolderName();
         return h.empty() ? State::Absent : h == kAdmin ? State::Present : State::Other;
       }},
      {"unlock", false, [](Session&) {},
       [](Session& s) { return s.File(1)->UnlockForUser(&s.notify, s.user, 0, "note") != 0; },
       [](Session& s) {
         std::string h = s.File(1)->LockHolderName();
         return h.empty() ? State::Present : h == kAdmin ? State::Absent : State::Other;
       }},
      {"add user", false, [](Session&) {},
       [](Session& s) {
         return s.dadorer->AddUser(&s.notify, s.user, "carol", "carol-secret", 0, 1, 0) != nullptr;
       },
       [](Session& s) {
         ScmUser* u = s.dadorer->FindUser("carol");
         if (!u)
           return State::Absent;
         return u->ForcePasswordChange() && !u->IsAdministrator() ? State::Present : State::Other;
       }},
      {"mail name", false, [](Session&) {},
       [](Session& s) {
         s.dadorer->FindUser("bob")->SetMailName(&s.notify, s.user, "bob@example.org");
         return true;
       },
       [](Session& s) {
         std::string m = s.dadorer->FindUser("bob")->MailName();
         return m.empty() ? State::Absent : m == "bob@example.org" ? State::Present : State::Other;
       }},
      {"add file", true, [=](Session&) { WriteFile(work / "extra.pas", extra); },
       [](Session& s) {
         return s.dadorer->AddFile(&s.notify, s.user, s.dadorer->RootSubproject(), "extra.pas", 1,
                                   "", "new", "", 0, 0, 0, 1, 0, 0, 0) != nullptr;
       },
       [=](Session& s) {
         ScmFile* f = s.dadorer->RootSubproject()->FindFile(Folder(work) + "extra.pas", 0);
         if (!f)
           return State::Absent;
         return f->RevisionCount() == 1 && f->RevisionContent(1) == extra &&
                        f->LockHolderName() == kAdmin
                    ? State::Present
                    : State::Other;
       }},
      // A change set flushes its packs once, just before its commit.
      {"check-ins in a change set", true, prepareSet,
       [](Session& s) {
         ScmChangeSet set(s.dadorer.get(), &s.notify);
         for (int i : {1, 3})
           if (!s.File(i)->CheckInFile(&s.notify, s.user, kScmLeaveLock, 0, 0, 0, 0, 0, "set", "",
                                       "", 0, ScmDateTime::Unset()))
             return false;
         set.Commit();
         return true;
       },
       setState},
      // A set goes on after one of its check-ins failed, as a caller that
      // handles the error may: the check-in is tried once more in the same
      // set. Where SQLite rolled the whole transaction back on the failure
      // (an allocation or a write), the set is gone: nothing of it may be
      // committed apart from the rest.
      {"a change set going on after a failed check-in", true, prepareSet,
       [](Session& s) {
         ScmChangeSet set(s.dadorer.get(), &s.notify);
         auto checkIn = [&](int i) {
           return s.File(i)->CheckInFile(&s.notify, s.user, kScmLeaveLock, 0, 0, 0, 0, 0, "set", "",
                                         "", 0, ScmDateTime::Unset()) != 0;
         };
         if (!checkIn(1))
           return false;
         try {
           if (!checkIn(3))
             return false;
         } catch (ScmException* e) {
           e->Release();
           if (!checkIn(3))
             return false;
         }
         set.Commit();
         return true;
       },
       setState},
  };
}

// baseline: the change ran without a fault, so it must have committed (after
// its pack writes, when it makes some).
void ExpectFlushedBeforeCommits(const std::string& where, bool baseline, bool packs) {
  OrderCheck order = CheckOrder();
  RecordOrder(false);
  if (baseline) {
    EXPECT_GT(order.commits, 0) << where << ": no commit was recorded";
    if (packs) {
      EXPECT_GT(order.commitsAfterPackWrites, 0) << where << ": no commit followed a pack write";
    }
  }
  for (const std::string& p : order.problems)
    ADD_FAILURE() << where << ": " << p;
}

class FaultInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dadorer::testing::SetPasswordHashIterations(1000);
    // The sweep replays a change expecting the same operations as its
    // baseline; whether a kept hash is trusted must not hang on how long the
    // cases before took.
    dadorer::testing::SetTimestampTickNs(0);
    dadorer::testing::SetWorkspaceRecordFolder(m_state.string());
    CreateProject(m_template / "robust.cvp", m_work);
  }
  void TearDown() override {
    dadorer::testing::SetTimestampTickNs(-1);
    dadorer::testing::SetWorkspaceRecordFolder("");
    dadorer::testing::SetSqliteVfsName(nullptr);
    DisarmFault();
    RecordOrder(false);
  }

  // Each case starts from the same project and no workspace record, so it
  // performs the operations its baseline counted.
  void Restore() {
    fs::remove_all(m_state);
    fs::remove_all(m_proj);
    fs::copy(m_template, m_proj, fs::copy_options::recursive);
  }

  // Opens a session through the faulting VFS (or the default one).
  void Open(Session& s, bool faulting) {
    dadorer::testing::SetSqliteVfsName(faulting ? kFaultVfsName : nullptr);
    OpenProject(s, m_proj / "robust.cvp");
    dadorer::testing::SetSqliteVfsName(nullptr);
  }

  State StateInFreshSession(const Change& c) {
    Session s;
    Open(s, false);
    return c.state(s);
  }

  void ExpectVerifies(const std::string& where) {
    dadorer::VerifyReport report = dadorer::VerifyProject((m_proj / "robust.cvp").string());
    std::string all;
    for (auto& p : report.problems)
      all += "\n  " + p;
    EXPECT_TRUE(report.ok) << where << ":" << all;
  }

  // The number of operations of `kind` the change performs when nothing
  // fails, and which of them were a pack's.
  long Count(const Change& c, Fault kind, std::vector<long>& packOps) {
    Restore();
    Session s;
    Open(s, true);
    c.prepare(s);
    RecordOrder(true);
    ArmFault(kind, 0, false);
    bool ok = c.run(s);
    DisarmFault();
    ExpectFlushedBeforeCommits(c.name, true, c.packs);
    EXPECT_TRUE(ok) << c.name << " fails without a fault";
    EXPECT_EQ(c.state(s), State::Present) << c.name;
    packOps = PackOperations();
    EXPECT_GT(FaultCount(), 0) << c.name << ": the sweep's baseline ran no operation to fail";
    if (c.packs && kind != Fault::Alloc) {
      EXPECT_FALSE(packOps.empty()) << c.name << ": nothing went to a pack";
    }
    return FaultCount();
  }

  // One change with the nth operation of `kind` failing.
  void RunWithFault(const Change& c, Fault kind, long nth, bool persistent) {
    ++m_runs;
    const std::string where = std::string(c.name) + ", operation " + std::to_string(nth) +
                              (persistent ? " and later" : " only");
    Restore();
    Session a;
    Open(a, true);
    c.prepare(a);
    RecordOrder(true);
    ArmFault(kind, nth, persistent);
    bool ok = false;
    std::string error;
    try {
      ok = c.run(a);
      if (!ok)
        error = "refused without an exception";
    } catch (ScmException* e) {
      EXPECT_FALSE(e->ErrorString().empty()) << where << ": an exception without a text";
      error = Describe(e);
    } catch (const std::exception& e) {
      ADD_FAILURE() << where << ": a C++ exception instead of ScmException: " << e.what();
    } catch (...) {
      ADD_FAILURE() << where << ": an unknown exception instead of ScmException";
    }
    DisarmFault();
    if (!ok && error == "refused without an exception")
      ADD_FAILURE() << where << ": the change was refused without an ScmException";
    // The baseline counted at least nth operations; the same change from the
    // same project performs them again.
    if (!FaultFired()) {
      ADD_FAILURE() << where << ": the fault never fired (" << FaultCount() << " operations)";
      return;
    }
    ++m_fired;

    try {
      State seen = c.state(a), fresh = StateInFreshSession(c);
      EXPECT_NE(fresh, State::Other) << where << ": the change is half made";
      // Where a sync after the commit point fails, the engine cannot know
      // whether the change will last and may show it as absent; but its view
      // must hang together and never show a change the project lacks.
      EXPECT_NE(seen, State::Other)
          << where << ": the session shows the change half made, the project holds it "
          << Name(fresh) << (error.empty() ? "" : "; the error: " + error);
      if (seen == State::Present) {
        EXPECT_EQ(fresh, State::Present)
            << where << ": the session shows a change the project lacks";
      }
      if (ok) {
        EXPECT_EQ(fresh, State::Present) << where << ": success reported, change missing";
      }
      ExpectVerifies(where + ", after the failure");

      // The fault is gone: the same session makes the change (unless it was made).
      if (fresh != State::Present) {
        c.prepare(a);
        EXPECT_TRUE(c.run(a)) << where << ": refused after the fault";
      }
      // Commits through the failure and the retry: none before its flushes.
      ExpectFlushedBeforeCommits(where, false, c.packs);
      a.dadorer.reset();
      ExpectVerifies(where + ", after the retry");
      EXPECT_EQ(StateInFreshSession(c), State::Present) << where << ": retry not kept";
    } catch (ScmException* e) {
      ADD_FAILURE() << where << ": " << Describe(e) << (error.empty() ? "" : "; first: " + error);
    }
  }

  void Sweep(Fault kind) {
    for (const Change& c : Changes(m_work)) {
      std::vector<long> packOps;
      long total = Count(c, kind, packOps);
      // At most about 25 cases per change and mode, spread over its
      // operations, and every operation on a pack.
      long step = std::max(1L, total / 25);
      std::vector<long> nths;
      for (long nth = 1; nth <= total; nth += step)
        nths.push_back(nth);
      if (total > 0 && (total - 1) % step != 0)
        nths.push_back(total);
      for (long p : packOps)
        if (std::find(nths.begin(), nths.end(), p) == nths.end())
          nths.push_back(p);
      for (bool persistent : {false, true}) {
        for (long nth : nths) {
          RunWithFault(c, kind, nth, persistent);
          if (HasFailure())
            return;
        }
      }
    }
    EXPECT_GT(m_runs, 0);
    EXPECT_EQ(m_fired, m_runs);
  }

  int m_runs = 0, m_fired = 0;
  TempDir m_dir{"fault"};
  fs::path m_template = m_dir.path() / "template";
  fs::path m_proj = m_dir.path() / "proj";
  fs::path m_work = m_dir.path() / "work";
  fs::path m_state = m_dir.path() / "state";
};

}  // namespace

TEST_F(FaultInjectionTest, FailedWrites) {
  Sweep(Fault::Write);
}
TEST_F(FaultInjectionTest, FailedSyncs) {
  Sweep(Fault::Sync);
}
TEST_F(FaultInjectionTest, FailedAllocations) {
  Sweep(Fault::Alloc);
}

// A dropped set puts back the records of files that existed before it, in the
// same objects and without reading the project again (the disk may be what
// failed): a lock taken and a check-in made inside the set, dropped once by a
// commit whose writes fail and once by an abandon. The session has seen all
// its own earlier changes, so no poll can put the records back in its stead.
TEST_F(FaultInjectionTest, DroppedSetPutsBackFilesThatExistedBefore) {
  for (bool failCommit : {true, false}) {
    SCOPED_TRACE(failCommit ? "commit failed" : "abandoned");
    Restore();
    Session s;
    Open(s, true);
    ScmFile* locked = s.File(2);
    ScmFile* edited = s.File(3);
    ASSERT_EQ(edited->LockForUser(&s.notify, s.user, 0, "", 0), 1);
    s.dadorer->PollForChanges(&s.notify, 0);
    const int tip = edited->TipRevisionNumber();
    ASSERT_EQ(locked->LockHolderName(), "");
    WriteFile(m_work / FileName(3), LargeContent("in a dropped set"));
    {
      ScmChangeSet set(s.dadorer.get(), &s.notify);
      ASSERT_EQ(locked->LockForUser(&s.notify, s.user, 0, "", 0), 1);
      ASSERT_EQ(edited->CheckInFile(&s.notify, s.user, kScmLeaveLock, 0, 0, 0, 0, 0, "set", "", "",
                                    0, ScmDateTime::Unset()),
                1);
      ASSERT_EQ(locked->LockHolderName(), kAdmin);
      if (failCommit) {
        ArmFault(Fault::Write, 1, true);
        try {
          set.Commit();
          ADD_FAILURE() << "the commit went through its failing writes";
        } catch (ScmException* e) {
          e->Release();
        }
        DisarmFault();
        ASSERT_TRUE(FaultFired());
      } else {
        set.Abandon();
      }
    }
    EXPECT_EQ(locked->LockHolderName(), "");
    EXPECT_EQ(edited->TipRevisionNumber(), tip);
    EXPECT_EQ(edited->LockHolderName(), kAdmin);
    ExpectVerifies(failCommit ? "after the failed commit" : "after the abandon");
  }
}

}  // namespace robust
