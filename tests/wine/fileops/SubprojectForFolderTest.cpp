// The subproject that a check-in makes for the folder of a new file: under
// the nearest subproject above it, named after the folder and made unique
// among its siblings, remembered in the session's folder cache.
#include <gtest/gtest.h>

#include "FileOpsFixture.h"
#include "fileops/Lookups.h"
#include "newproject/AddSubprojectForFolder.h"

using namespace fotest;

namespace {

class SubprojectForFolderTest : public FileOpsTest {};

TEST_F(SubprojectForFolderTest, UnderTheNearestSubprojectAboveWithAUniqueName) {
  // Forms\Deep\src: Forms has a subproject, Deep has none; Forms already has
  // children named src and src1 (working elsewhere).
  ASSERT_TRUE(CreateDirectoryA((work + "\\Forms\\Deep").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((work + "\\Forms\\Deep\\src").c_str(), nullptr));
  ScmSubproject* forms =
      project->AddSubproject(nullptr, admin, root, "Forms", work + "\\Forms", 1, "", "", 0, "");
  for (const char* name : {"src", "src1"})
    project->AddSubproject(nullptr, admin, forms, name, folder + "\\" + name, 1, "", "", 0, "");
  ScmSubproject* made = AddSubprojectForFolder(session, work + "\\Forms\\Deep\\src\\Main.pas");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->EntityName(), "src2");
  EXPECT_EQ(made->Parent(), forms);
  EXPECT_EQ(made->WorkingDir(), work + "\\Forms\\Deep\\src\\");
  // A second file of that folder finds it through the cache: no second one.
  EXPECT_EQ(FindSubprojectForFolder(session, project, work + "\\Forms\\Deep\\src"), made);
  EXPECT_EQ(
      session->SubprojectByFolder.count(SubprojectFolderKey(work + "\\Forms\\Deep\\src", true)),
      1u);
  EXPECT_EQ(forms->Children().size(), 3u);
}

TEST_F(SubprojectForFolderTest, AFolderWithNoSubprojectAboveGoesUnderTheRoot) {
  std::string outside = folder + "\\Elsewhere";
  ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
  ScmSubproject* made = AddSubprojectForFolder(session, outside + "\\Tool.pas");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Parent(), root);
  EXPECT_EQ(made->EntityName(), "Elsewhere");
  // A direct child of the project's folder goes under the root as well.
  ScmSubproject* forms = AddSubprojectForFolder(session, work + "\\Forms\\Main.pas");
  ASSERT_NE(forms, nullptr);
  EXPECT_EQ(forms->Parent(), root);
  EXPECT_EQ(forms->WorkingDir(), work + "\\Forms\\");
}

}  // namespace
