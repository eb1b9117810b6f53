// The lookups from a working file's path to the open project's subproject
// and file, with the session's folder cache, on a real project.
#include <gtest/gtest.h>

#include <string>

#include "ProjectFixture.h"
#include "fileops/Lookups.h"
#include "session/Session.h"

namespace {

class LookupsTest : public dlgtest::ProjectTest {
 protected:
  void SetUp() override {
    dlgtest::ProjectTest::SetUp();
    for (const char* sub : {"\\Sub", "\\Sub\\Deep", "\\Other Long Name"})
      ASSERT_TRUE(CreateDirectoryA((work + sub).c_str(), nullptr));
    dlgtest::WriteFileText(work + "\\Sub\\Unit1.pas", "unit Unit1;\r\nend.\r\n");
    dlgtest::WriteFileText(work + "\\Sub\\Deep\\Data.pas", "unit Data;\r\nend.\r\n");

    // The session owns this project, as after a log on.
    auto* dadorer = new ScmDadorer(nullptr, "Tree", work, "Tree.cvp", folder + "\\", "Admin",
                                   "secret1", 0, 0, 0);
    ScmUser* admin = dadorer->CurrentUser();
    root = dadorer->RootSubproject(nullptr);
    sub = dadorer->AddSubproject(nullptr, admin, root, "Sub", work + "\\Sub", 1, "", "", 0, "");
    deep =
        dadorer->AddSubproject(nullptr, admin, sub, "Deep", work + "\\Sub\\Deep", 1, "", "", 0, "");
    other = dadorer->AddSubproject(nullptr, admin, root, "Other", work + "\\Other Long Name", 1, "",
                                   "", 0, "");
    unit1 =
        dadorer->AddFile(nullptr, admin, sub, "Unit1.pas", 1, "", "first", "", 0, 0, 0, 0, 0, 0, 0);
    data =
        dadorer->AddFile(nullptr, admin, deep, "Data.pas", 1, "", "first", "", 0, 0, 0, 0, 0, 0, 0);
    g_pSession->SetProject(dadorer, admin);
    session = g_pSession;
    project = dadorer;
  }
  std::string Key(const std::string& path) const { return SubprojectFolderKey(path, true); }

  Session* session = nullptr;
  ScmDadorer* project = nullptr;
  ScmSubproject *root = nullptr, *sub = nullptr, *deep = nullptr, *other = nullptr;
  ScmFile *unit1 = nullptr, *data = nullptr;
};

TEST_F(LookupsTest, FindsTheSubprojectOfEachFolder) {
  struct Case {
    std::string folder;
    ScmSubproject* expected;
  } cases[] = {
      {work, root},
      {work + "\\", root},
      {work + "\\Sub", sub},
      {work + "\\SUB\\deep", deep},
      {work + "\\Other Long Name", other},
      {dlgtest::ShortPath(work + "\\Other Long Name"), other},
      {work + "\\Sub\\Deep\\Missing", nullptr},
      {folder, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindSubprojectForFolder(session, project, c.folder), c.expected) << c.folder;
}

TEST_F(LookupsTest, AnEmptyFolderAsksNothing) {
  EXPECT_EQ(FindSubprojectForFolder(session, project, ""), nullptr);
  // Not even the root was visited.
  EXPECT_TRUE(session->SubprojectByFolder.empty());
}

TEST_F(LookupsTest, TheCacheAnswersASecondLookupWithoutWalkingTheTree) {
  ASSERT_EQ(FindSubprojectForFolder(session, project, work + "\\Sub\\Deep"), deep);
  // Every subproject on the way was remembered under its short, lower-case folder.
  EXPECT_EQ(session->SubprojectByFolder[Key(work)], root);
  EXPECT_EQ(session->SubprojectByFolder[Key(work + "\\Sub")], sub);
  EXPECT_EQ(session->SubprojectByFolder[Key(work + "\\Sub\\Deep")], deep);

  // Plant another subproject under Deep's key: an answer from the cache
  // gives it back, a walk of the children would find Deep itself.
  session->SubprojectByFolder[Key(work + "\\Sub\\Deep")] = other;
  EXPECT_EQ(FindSubprojectForFolder(session, project, work + "\\sub\\DEEP"), other);

  // The cache goes with the project.
  session->Close();
  EXPECT_TRUE(session->SubprojectByFolder.empty());
}

TEST_F(LookupsTest, KeysAreTheSystemsShortFormsWhateverTheSpelling) {
  // The lookup makes a folder's key from its parent's and the folder's own
  // short name; the cache must hold each subproject under the key the
  // system's short form of the whole path gives.
  ASSERT_TRUE(CreateDirectoryA((work + "\\Other Long Name\\My Units.v2").c_str(), nullptr));
  ScmSubproject* units =
      project->AddSubproject(nullptr, project->CurrentUser(), other, "Units",
                             work + "\\Other Long Name\\My Units.v2", 1, "", "", 0, "");
  const std::string shortOther = dlgtest::ShortPath(work + "\\Other Long Name");
  struct Case {
    std::string folder;
    ScmSubproject* expected;
  } cases[] = {
      {work + "\\Other Long Name", other},
      {shortOther, other},
      {work + "\\OTHER LONG NAME\\my units.V2", units},
      {shortOther + "\\My Units.v2\\", units},
      {dlgtest::ShortPath(work + "\\Other Long Name\\My Units.v2"), units},
      {work + "\\sub\\DEEP", deep},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindSubprojectForFolder(session, project, c.folder), c.expected) << c.folder;
    auto cached = session->SubprojectByFolder.find(Key(c.folder));
    ASSERT_NE(cached, session->SubprojectByFolder.end()) << c.folder;
    EXPECT_EQ(cached->second, c.expected) << c.folder;
  }
}

TEST_F(LookupsTest, RememberSubprojectFolderReplacesTheEntry) {
  session->SubprojectByFolder[Key(work + "\\Sub")] = other;
  RememberSubprojectFolder(session, sub);
  EXPECT_EQ(session->SubprojectByFolder[Key(work + "\\Sub")], sub);
}

TEST_F(LookupsTest, FindsTheFileOfAWorkingPath) {
  EXPECT_EQ(FindDadorerFile(session, work + "\\Sub\\Unit1.pas"), unit1);
  EXPECT_EQ(FindDadorerFile(session, work + "\\sub\\deep\\DATA.PAS"), data);
  EXPECT_EQ(FindDadorerFile(session, work + "\\Sub\\Unit2.pas"), nullptr);
  // The file of another subproject's folder is not this folder's.
  EXPECT_EQ(FindDadorerFile(session, work + "\\Sub\\Data.pas"), nullptr);
  EXPECT_EQ(FindDadorerFile(session, folder + "\\Elsewhere\\Unit1.pas"), nullptr);
  EXPECT_EQ(FindDadorerFile(session, "Unit1.pas"), nullptr);
}

}  // namespace
