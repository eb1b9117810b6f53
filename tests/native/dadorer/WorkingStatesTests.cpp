// The states of many working files read at once: the same answers as each
// file's object gives, whichever way the lists were read (the project's
// table, the lists the workspace record kept, objects made before), and
// what the look at the working files learnt kept for the next process.

#include <chrono>
#include <filesystem>
#include <functional>

#include "TestSupport.h"
#include "dadorer/ScmTesting.h"
#include "fs/Fs.h"
#include "workspace/WorkspaceRecord.h"

using namespace dadtest;
namespace ws = dadorer::workspace;

namespace {
int Edit(ScmFile* f, ScmNotify* n, const std::string& content) {
  if (f->CheckOutFile(n, nullptr, kScmLeaveLock, 0, "", ScmDateTime::Unset(), 1, 1, "", 0) != 1)
    return 0;
  WriteFile(f->WorkingFilePath(), content);
  return f->CheckInFile(n, nullptr, 2, 0, 0, 0, 0, 0, "edit", "", "", 0, ScmDateTime::Unset());
}
}  // namespace

class WorkingStatesTest : public ProjectFixture {
 protected:
  std::unique_ptr<ScmDadorer> OpenOn(const std::string& machine) {
    std::filesystem::create_directories(root_ + machine);
    dadorer::testing::SetWorkspaceRecordFolder(root_ + machine);
    auto d = Open();
    d->Login(&notify_, "admin", "secret1");
    return d;
  }
  // In the root: same.pas as checked in, changed.pas edited, old.pas back
  // at its first revision after a second, gone.pas without its working
  // file, locked.pas locked, removed.pas removed; c.pas and d.pas in Sub.
  void MakeProject() {
    dadorer::testing::SetWorkspaceRecordFolder(root_ + "setup");
    auto d = Create();
    for (const char* name :
         {"same.pas", "changed.pas", "old.pas", "gone.pas", "locked.pas", "removed.pas"})
      AddText(*d, name, std::string(name) + "\n");
    ScmSubproject* root = d->RootSubproject();
    std::filesystem::create_directories(work_ + "Sub");
    ScmSubproject* sub = d->AddSubproject(&notify_, d->CurrentUser(), nullptr, "Sub", work_ + "Sub",
                                          1, "", "", 0, "");
    for (const char* name : {"c.pas", "d.pas"}) {
      WriteFile(work_ + "Sub" + kSep + name, "sub\n");
      ASSERT_NE(d->AddFile(&notify_, d->CurrentUser(), sub, name, 1, "", "first", "", 0, 0, 0, 0, 0,
                           0, 1),
                nullptr);
    }
    ASSERT_EQ(Edit(root->FindFileByName("old.pas"), &notify_, "second\n"), 1);
    WriteFile(work_ + "old.pas", "old.pas\n");
    WriteFile(work_ + "changed.pas", "mine\n");
    std::filesystem::remove(work_ + "gone.pas");
    ASSERT_TRUE(root->FindFileByName("locked.pas")->LockForUser(&notify_, nullptr, 0, "", 0));
    ASSERT_TRUE(root->FindFileByName("removed.pas")->RemoveFromDadorer(&notify_, nullptr, 0));
  }
  // One line a file: path, name, subproject, tip, lock holder, whether it
  // exists, is changed, is out of date.
  static std::string Line(const std::string& path, const std::string& name, const std::string& sub,
                          int tip, const std::string& holder, bool locked, bool exists, bool in,
                          bool out) {
    return path + " " + name + " [" + sub + "] r" + std::to_string(tip) + " " + holder +
           (locked ? "+time" : "") + (exists ? " exists" : " missing") + (in ? " M" : "") +
           (out ? " O" : "") + "\n";
  }
  static std::string ByObjects(ScmDadorer& d) {
    std::vector<ScmFile*> files;
    std::function<void(ScmSubproject*)> collect = [&](ScmSubproject* sp) {
      for (ScmFile* f : sp->Files())
        if (!f->IsRemoved())
          files.push_back(f);
      for (ScmSubproject* c : sp->Children())
        collect(c);
    };
    collect(d.RootSubproject());
    std::string out;
    for (ScmFile* f : files) {
      bool exists = false;
      bool in = f->IsCheckInCandidate(exists) != 0;
      bool outOfDate = f->IsCheckOutCandidate(0) != 0;
      out += Line(f->WorkingFilePath(), f->EntityName(), f->Subproject()->EntityName(),
                  f->TipRevisionNumber(), f->LockHolderName(), !f->LockTime().IsUnset(), exists,
                  in && exists, outOfDate);
    }
    return out;
  }
  static std::string ByStates(ScmWorkingStates& states) {
    states.Read();
    std::string out;
    for (std::size_t i = 0; i < states.Size(); ++i)
      out += Line(
          states.WorkingFilePath(i), states.EntityName(i), states.Subproject(i)->EntityName(),
          states.TipRevisionNumber(i), states.LockHolderName(i), !states.LockTime(i).IsUnset(),
          states.WorkingFileExists(i), states.IsCheckInCandidate(i), states.IsCheckOutCandidate(i));
    return out;
  }
};

TEST_F(WorkingStatesTest, AnswerAsEachFilesObjectDoesHoweverTheListsAreRead) {
  MakeProject();
  const std::string expected = ByObjects(*OpenOn("objects"));
  // The answers themselves, so that both ways being wrong alike shows.
  const std::string w = work_;
  EXPECT_EQ(expected,
            Line(w + "changed.pas", "changed.pas", "Demo", 1, "", false, true, true, false) +
                Line(w + "gone.pas", "gone.pas", "Demo", 1, "", false, false, false, true) +
                Line(w + "locked.pas", "locked.pas", "Demo", 1, "admin", true, true, false, false) +
                Line(w + "old.pas", "old.pas", "Demo", 2, "", false, true, true, true) +
                Line(w + "same.pas", "same.pas", "Demo", 1, "", false, true, false, false) +
                Line(w + "Sub" + kSep + "c.pas", "c.pas", "Sub", 1, "", false, true, false, false) +
                Line(w + "Sub" + kSep + "d.pas", "d.pas", "Sub", 1, "", false, true, false, false));
  struct Case {
    const char* what;
    const char* machine;
    bool loadRootFirst;
  };
  const Case cases[] = {
      {"lists from the project's table", "A", false},
      {"lists the workspace record kept", "A", false},
      {"the root's objects made before", "B", true},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = OpenOn(c.machine);
    if (c.loadRootFirst)
      ASSERT_FALSE(d->RootSubproject()->Files().empty());
    ScmWorkingStates states(d.get());
    states.AddTree(d->RootSubproject());
    EXPECT_EQ(ByStates(states), expected);
    ++ran;
  }
  EXPECT_EQ(ran, 3);
  // Trees and files in the order given, a tree as often as it is given.
  auto d = OpenOn("C");
  ScmSubproject* sub = d->RootSubproject()->FindChild("Sub", 0);
  ScmWorkingStates some(d.get());
  some.AddFile(d->RootSubproject()->FindFileByName("same.pas"));
  some.AddTree(sub);
  some.AddTree(sub);
  some.Read();
  ASSERT_EQ(some.Size(), 5u);
  EXPECT_EQ(some.EntityName(0), "same.pas");
  EXPECT_EQ(some.EntityName(1), "c.pas");
  EXPECT_EQ(some.EntityName(4), "d.pas");
}

TEST_F(WorkingStatesTest, WhatTheLookLearntIsKeptForTheNextProcess) {
  MakeProject();
  // same.pas written again alike (hashed anew) and changed.pas given the
  // tip's content (the tip becomes its base).
  WriteFile(work_ + "same.pas", "same.pas\n");
  WriteFile(work_ + "changed.pas", "changed.pas\n");
  std::filesystem::last_write_time(
      work_ + "same.pas",
      std::filesystem::last_write_time(work_ + "same.pas") - std::chrono::seconds(5));
  std::string locator;
  {
    auto d = OpenOn("A");
    locator = d->DadorerFullPath();
    ScmWorkingStates states(d.get());
    states.AddTree(d->RootSubproject());
    states.Read();
  }
  ws::WorkspaceRecord record(root_ + "A" + kSep, locator, "admin");
  ws::RecordEntry e;
  ASSERT_TRUE(record.Take(work_ + "same.pas", e));
  dadorer::fs::FileStat st = dadorer::fs::Stat(work_ + "same.pas");
  EXPECT_TRUE(e.cache.valid);
  EXPECT_EQ(e.cache.st.mtimeNs, st.mtimeNs);
  ASSERT_TRUE(record.Take(work_ + "changed.pas", e));
  EXPECT_EQ(e.baseNumber, 1);
  EXPECT_FALSE(e.baseHash.empty());
  // old.pas, hashed anew too, has no base: its content is not the tip's.
  ASSERT_TRUE(record.Take(work_ + "old.pas", e));
  EXPECT_TRUE(e.cache.valid);
  EXPECT_EQ(e.baseNumber, 0);
}
