// A new project never takes over a vault folder that holds something, nor a
// file where its vault would go; an empty vault folder the user made is used
// and kept.
#include <filesystem>

#include "TestSupport.h"

using namespace dadtest;

class NewProjectVaultTest : public ProjectFixture {};

TEST_F(NewProjectVaultTest, AVaultThatHoldsSomethingOrAFileInItsPlaceIsRefused) {
  const std::string vault = root_ + "Demo.VLT";
  struct Case {
    const char* what;
    bool folder;
    const char* inside;  // a file inside the folder, or none
  };
  const Case cases[] = {
      {"a vault with a revision of another project", true, "rev.1"},
      {"a vault with a folder in it", true, nullptr},
      {"a file where the vault goes", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(vault);
    if (c.folder) {
      std::filesystem::create_directory(vault);
      if (c.inside)
        WriteFile(Join(vault, c.inside), "someone else's");
      else
        std::filesystem::create_directory(Join(vault, "sub"));
    } else {
      WriteFile(vault, "in the way");
    }
    std::string text = ExpectScmError(kScmErrDuplicate, [&] {
      ScmDadorer d(&silent_, "Demo", work_, "Demo.cvp", root_, "admin", "secret1", 0, -1, 0);
    });
    EXPECT_NE(text.find("Demo.VLT"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(projectPath_));
    EXPECT_FALSE(std::filesystem::exists(projectPath_ + ".cvnew"));
    // What was there is untouched.
    EXPECT_EQ(std::filesystem::is_directory(vault), c.folder);
    if (c.inside) {
      EXPECT_EQ(ReadFile(Join(vault, c.inside)), "someone else's");
    }
  }
}

TEST_F(NewProjectVaultTest, AnEmptyVaultFolderIsUsed) {
  std::filesystem::create_directory(root_ + "Demo.VLT");
  auto d = Create();
  EXPECT_EQ(d->VaultPath(), root_ + "Demo.VLT" + kSep);
  EXPECT_TRUE(std::filesystem::exists(projectPath_));
}
