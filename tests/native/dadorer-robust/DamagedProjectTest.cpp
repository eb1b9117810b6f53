// A project file that is truncated, overwritten or not a project at all must
// give a clear ScmException when opened (or, where SQLite cannot tell at
// open time, be reported by the engine's check), never a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RobustSupport.h"
#include <dadorer/ScmTesting.h>

#include "store/TestHooks.h"
#include "store/Verify.h"

namespace robust {

TEST(DamagedProject, OpensWithAClearErrorOrFailsTheCheck) {
  dadorer::testing::SetPasswordHashIterations(1000);
  TempDir dir("damaged");
  const fs::path good = dir.path() / "good" / "robust.cvp";
  CreateProject(good, dir.path() / "work");
  const std::string bytes = ReadFile(good);
  ASSERT_GT(bytes.size(), 4096u);

  struct Case {
    std::string name;
    std::string content;
    bool mustThrow;  // SQLite sees the damage at open time
  };
  std::vector<Case> cases = {
      {"empty file", "", true},
      {"text file", "program Hello;\r\nbegin\r\nend.\r\n", true},
      {"header only", bytes.substr(0, 100), true},
      {"random bytes", std::string(8192, '\x5A'), true},
  };
  for (std::size_t cut : {std::size_t{512}, std::size_t{4096}, bytes.size() / 2, bytes.size() - 1})
    cases.push_back({"truncated to " + std::to_string(cut), bytes.substr(0, cut), false});
  std::string scrambled = bytes;
  for (std::size_t i = 4096; i < scrambled.size(); i += 97)
    scrambled[i] = static_cast<char>(~scrambled[i]);
  cases.push_back({"pages scrambled", scrambled, false});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bad = dir.path() / "bad" / "robust.cvp";
    fs::create_directories(bad.parent_path());
    WriteFile(bad, c.content);
    bool threw = false;
    try {
      Session s;
      OpenProject(s, bad);
      for (ScmFile* f : s.dadorer->RootSubproject()->Files())
        (void)f->RevisionContent(0);
    } catch (ScmException* e) {
      threw = true;
      EXPECT_FALSE(e->ErrorString().empty());
      e->Release();
    }
    if (c.mustThrow) {
      EXPECT_TRUE(threw) << "a damaged file opened as a project";
    }
    if (!threw) {
      EXPECT_FALSE(dadorer::VerifyProject(bad.string()).ok) << "the check missed the damage";
    }
    // The damaged file is left as it was, for whoever repairs it.
    EXPECT_EQ(ReadFile(bad), c.content);
    fs::remove_all(bad.parent_path());
  }
}

}  // namespace robust
