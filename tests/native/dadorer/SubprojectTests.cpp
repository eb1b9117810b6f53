#include "TestSupport.h"

using namespace dadtest;

class SubprojectTest : public ProjectFixture {};

TEST_F(SubprojectTest, AddingChecksNameAndFolder) {
  auto d = Create();
  ScmSubproject* root = d->RootSubproject(&notify_);
  ScmSubproject* src =
      d->AddSubproject(&notify_, nullptr, root, "src", work_ + "src", 0, "", "", 0, "");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->WorkingDir(), work_ + "src" + kSep);  // the separator is added
  EXPECT_EQ(src->Parent(), root);
  EXPECT_EQ(src->Dadorer(), d.get());
  struct Case {
    const char* what;
    std::string name, dir;
    int code;
  };
  const Case cases[] = {
      {"same name, other case", "SRC", work_ + "x", kScmErrDuplicate},
      {"exclamation mark", "a!b", work_ + "x", kScmErrInvalidArgument},
      {"empty name", "  ", work_ + "x", kScmErrInvalidArgument},
      {"relative folder", "rel", "x" + std::string(1, kSep), kScmErrInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectScmError(c.code, [&] {
      d->AddSubproject(&silent_, nullptr, root, c.name, c.dir, 0, "", "", 0, "");
    });
  }
  // The same name under another parent is fine.
  EXPECT_NE(d->AddSubproject(&notify_, nullptr, src, "src", work_ + "src" + kSep + "src", 0, "", "",
                             0, ""),
            nullptr);
}

TEST_F(SubprojectTest, ChildWalkFindChildAndPersistedProperties) {
  {
    auto d = Create();
    ScmSubproject* root = d->RootSubproject();
    for (const char* n : {"forms", "units", "res"})
      d->AddSubproject(&notify_, nullptr, root, n, work_ + n + kSep, 1, "make", "test", 1, "*.dcu");
  }
  auto d = Open();
  d->Login(&notify_, "admin", "");
  ScmSubproject* root = d->RootSubproject(&notify_);
  std::vector<std::string> names;
  for (ScmSubproject* c = root->FirstChildSubproject(); c; c = root->NextChildSubproject())
    names.push_back(c->EntityName());
  EXPECT_EQ(names, (std::vector<std::string>{"forms", "res", "units"}));
  EXPECT_EQ(root->NextChildSubproject(), nullptr);
  ScmSubproject* units = root->FindChild("UNITS", 0);
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(root->FindChild("nothing", 0), nullptr);
  EXPECT_EQ(units->ForceDefaultWorkDir(), 1);
  EXPECT_EQ(units->BuildCommand(), "make");
  EXPECT_EQ(units->TestCommand(), "test");
  EXPECT_TRUE(units->UseExcludeList());
  EXPECT_EQ(units->ExcludeList(), "*.dcu");
  units->BeginUpdate();
  units->SetExcludeList("*.~*");
  units->SetForceDefaultWorkDir(0);
  units->EndUpdate();
  auto again = Open();
  ScmSubproject* u2 = again->RootSubproject()->FindChild("units", 0);
  EXPECT_EQ(u2->ExcludeList(), "*.~*");
  EXPECT_EQ(u2->ForceDefaultWorkDir(), 0);
}

TEST_F(SubprojectTest, FindFileMatchesTheFullPathWithoutRegardToCase) {
  auto d = Create();
  ScmSubproject* root = d->RootSubproject();
  ScmSubproject* sub =
      d->AddSubproject(&notify_, nullptr, root, "forms", work_ + "forms", 0, "", "", 0, "");
  std::filesystem::create_directories(work_ + "forms");
  WriteFile(sub->WorkingDir() + "Main.dfm", "object Form1\nend\n");
  ScmFile* f = d->AddFile(&notify_, nullptr, sub, "Main.dfm", 1, "", "", "", 0, 0, 0, 0, 0, 0, 1);
  std::string path = sub->WorkingDir() + "Main.dfm";
  std::string upper = path;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(sub->FindFile(path, 0), f);
  EXPECT_EQ(sub->FindFile(upper, 0), f);
  EXPECT_EQ(sub->FindFile(work_ + "Main.dfm", 0), nullptr);
  EXPECT_EQ(root->FindFile(path, 0), nullptr);
  EXPECT_EQ(root->FindFile(path, 1), f);
  EXPECT_EQ(f->WorkingFilePath(), path);
  EXPECT_EQ(d->FindSubprojectByWorkingDir(sub->WorkingDir()), sub);
}
