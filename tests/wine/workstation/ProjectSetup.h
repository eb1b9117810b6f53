// A small team project for the workstation's tests: an administrator
// ("Admin") and a member ("Bob"), units and a form in the root, one unit in a
// subproject "Sub", and a unit with three revisions (the first labelled
// "v1"); plus what another user does meanwhile, through the project library.
#pragma once

#include <dadorer/Dadorer.h>

#include <memory>
#include <string>

#include "WorkstationFixture.h"

namespace wstest {

struct TeamProject {
  std::string work;  // the root's working folder, ending in a backslash

  // Adds the files to `d` (opened with Admin logged on) and makes Bob a member.
  void Fill(ScmDadorer& d) {
    ScmUser* admin = d.CurrentUser();
    d.SetUseSecurity(nullptr, admin, 1);
    d.AddUser(nullptr, admin, "Bob", "bobpw", 0, 0, 0);
    ScmSubproject* root = d.RootSubproject();
    work = root->WorkingDir();
    CreateDirectoryA((work + "Sub").c_str(), nullptr);
    ScmSubproject* sub =
        d.AddSubproject(nullptr, admin, root, "Sub", work + "Sub", 1, "", "", 0, "");
    WriteFile(work + "Unit1.pas", "unit Unit1;\ninterface\nimplementation\nend.\n");
    WriteFile(work + "Unit1.dfm", "object Form1: TForm1\nend\n");
    WriteFile(work + "Unit2.pas", "unit Unit2;\nend.\n");
    WriteFile(work + "Unit3.pas", "unit Unit3;\nend.\n");
    WriteFile(work + "History.pas", "a\nb\nc\n");
    WriteFile(work + "Sub\\Tools.pas", "unit Tools;\nend.\n");
    for (const char* name : {"Unit1.pas", "Unit1.dfm", "Unit2.pas", "Unit3.pas"})
      d.AddFile(nullptr, admin, root, name, 1, "", "first", "", 0, 0, 0, 0, 0, 0, 0);
    d.AddFile(nullptr, admin, root, "History.pas", 1, "", "one", "v1", 0, 0, 0, 0, 0, 0, 0);
    d.AddFile(nullptr, admin, sub, "Tools.pas", 1, "", "tools", "", 0, 0, 0, 0, 0, 0, 0);
    ScmFile* history = root->FindFileByName("History.pas");
    WriteFile(work + "History.pas", "a\nB\nc\n");
    history->CheckInFile(nullptr, admin, kScmReleaseLock, 0, 0, 0, 0, 0, "two", "", "", 0,
                         ScmDateTime::Unset());
    WriteFile(work + "History.pas", "a\nB\nc\nd\n");
    history->CheckInFile(nullptr, admin, kScmReleaseLock, 0, 0, 0, 0, 0, "three", "", "", 0,
                         ScmDateTime::Unset());
  }
};

// What Bob does from his own machine: locks Unit1.pas and keeps it, and
// checks in a new Unit2.pas (from his copy at `copy`) with "Bob's fix".
inline void BobWorks(ScmDadorer& bob, const std::string& copy) {
  ScmUser* user = bob.CurrentUser();
  ScmSubproject* root = bob.RootSubproject();
  ASSERT_TRUE(root->FindFileByName("Unit1.pas")->LockForUser(nullptr, user, 0, "", 1));
  ScmFile* unit2 = root->FindFileByName("Unit2.pas");
  ASSERT_TRUE(unit2->LockForUser(nullptr, user, 0, "", 1));
  // Holding the lock since his check-out, Bob checks in without a question.
  ASSERT_TRUE(
      unit2->CheckOutFile(nullptr, user, kScmLeaveLock, 0, "", ScmDateTime::Unset(), 0, 1, "", 0));
  WriteFile(copy, "unit Unit2;\n// Bob was here\nend.\n");
  ASSERT_TRUE(unit2->CheckInFile(nullptr, user, kScmReleaseLock, 0, 0, 0, 0, 0, "Bob's fix", "",
                                 copy, 0, ScmDateTime::Unset()));
}

}  // namespace wstest
