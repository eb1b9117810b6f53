// A check-out writes outside the folder the user works on the project in
// only into folders the user allowed: asked once per folder (No by default),
// the answer kept per project and user; refused when nobody can be asked.
// Units kept beside the project, as Delphi projects keep ..\..\Kernel\, are
// one Yes away.

#include <filesystem>

#include "TestSupport.h"

using namespace dadtest;

namespace {
int CheckOut(ScmFile* f, ScmNotify* n) {
  return f->CheckOutFile(n, nullptr, 0, 0, "", ScmDateTime::Unset(), 0, 1, "", 0);
}
}  // namespace

class WriteFolderTest : public ProjectFixture {
 protected:
  // The administrator's project: Main.pas in the working folder, and the
  // subproject Kernel whose folder lies beside it with Base.pas and
  // Deep/Util.pas; then every working file is removed, as on a machine
  // that has not checked out yet.
  void SetUp() override {
    ProjectFixture::SetUp();
    kernel_ = root_ + "Kernel" + kSep;
    std::filesystem::create_directories(kernel_ + "Deep");
    auto d = Create(true);
    d->AddUser(&notify_, d->CurrentUser(), "bob", "bob-pw1", 0, 0, 0);
    AddText(*d, "Main.pas", "main\n");
    ScmSubproject* k = d->AddSubproject(&notify_, d->CurrentUser(), d->RootSubproject(), "Kernel",
                                        kernel_, 0, "", "", 0, "");
    ScmSubproject* deep =
        d->AddSubproject(&notify_, d->CurrentUser(), k, "Deep", kernel_ + "Deep", 0, "", "", 0, "");
    WriteFile(kernel_ + "Base.pas", "base\n");
    WriteFile(kernel_ + "Deep" + kSep + "Util.pas", "util\n");
    d->AddFile(&notify_, d->CurrentUser(), k, "Base.pas", 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
    d->AddFile(&notify_, d->CurrentUser(), deep, "Util.pas", 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
    d.reset();
    for (const std::string& p :
         {work_ + "Main.pas", kernel_ + "Base.pas", kernel_ + "Deep" + kSep + "Util.pas"}) {
      SetWritable(p);
      std::filesystem::remove(p);
    }
  }
  std::unique_ptr<ScmDadorer> As(const std::string& user, const std::string& password) {
    auto d = Open();
    d->Login(&notify_, user, password);
    return d;
  }
  ScmFile* Find(ScmDadorer& d, const std::string& path) {
    return d.RootSubproject()->FindFile(path, 1);
  }
  std::string kernel_;
};

TEST_F(WriteFolderTest, OutsideTheWorkingFolderTheUserIsAskedOncePerFolder) {
  auto d = As("admin", "secret1");
  // Inside the working folder: no question.
  ASSERT_EQ(CheckOut(Find(*d, work_ + "Main.pas"), &notify_), 1);
  EXPECT_TRUE(sink_.questions.empty());
  ScmFile* base = Find(*d, kernel_ + "Base.pas");
  ASSERT_NE(base, nullptr);
  // Nobody to ask: refused, nothing written.
  std::string text = ExpectScmError(kScmErrAccessDenied, [&] { CheckOut(base, &silent_); });
  EXPECT_NE(text.find(kernel_), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(kernel_ + "Base.pas"));
  // Asked; No keeps the folder untouched and is not remembered.
  for (int round = 0; round < 2; ++round) {
    sink_.questions.clear();
    sink_.answer = kScmAnswerNo;
    EXPECT_EQ(CheckOut(base, &notify_), 0);
    ASSERT_EQ(sink_.questions.size(), 1u);
    EXPECT_NE(sink_.questions[0].find(kernel_), std::string::npos) << sink_.questions[0];
    EXPECT_NE(sink_.questions[0].find(work_), std::string::npos) << sink_.questions[0];
    EXPECT_FALSE(std::filesystem::exists(kernel_ + "Base.pas"));
  }
  // Yes: written, and the folder and those below it are the project's.
  sink_.questions.clear();
  sink_.answer = kScmAnswerYes;
  EXPECT_EQ(CheckOut(base, &notify_), 1);
  EXPECT_EQ(sink_.questions.size(), 1u);
  EXPECT_EQ(ReadFile(kernel_ + "Base.pas"), "base\n");
  sink_.questions.clear();
  EXPECT_EQ(CheckOut(Find(*d, kernel_ + "Deep" + kSep + "Util.pas"), &silent_), 1);
  EXPECT_TRUE(sink_.questions.empty());
  // Kept for the next process of the same user; another user is asked.
  d.reset();
  SetWritable(kernel_ + "Base.pas");
  std::filesystem::remove(kernel_ + "Base.pas");
  auto again = As("admin", "secret1");
  EXPECT_TRUE(again->MayWriteIn(kernel_));
  EXPECT_EQ(CheckOut(Find(*again, kernel_ + "Base.pas"), &silent_), 1);
  again.reset();
  auto bob = As("bob", "bob-pw1");
  EXPECT_FALSE(bob->MayWriteIn(kernel_));
  SetWritable(kernel_ + "Base.pas");
  std::filesystem::remove(kernel_ + "Base.pas");
  ExpectScmError(kScmErrAccessDenied,
                 [&] { CheckOut(Find(*bob, kernel_ + "Base.pas"), &silent_); });
}

// The folder the user bound the project to decides what is outside, and an
// allowance given beforehand (the command line's --allow-folder) is the
// same as a Yes.
TEST_F(WriteFolderTest, TheBoundFolderAndAllowancesDecide) {
  auto d = As("admin", "secret1");
  EXPECT_EQ(d->HomeFolder(), work_);
  d->SetHomeFolder(root_);
  EXPECT_EQ(CheckOut(Find(*d, kernel_ + "Base.pas"), &silent_), 1);
  d->SetHomeFolder(work_ + "Forms");
  ExpectScmError(kScmErrAccessDenied, [&] { CheckOut(Find(*d, work_ + "Main.pas"), &silent_); });
  d->AllowWritingIn(work_);
  EXPECT_EQ(CheckOut(Find(*d, work_ + "Main.pas"), &silent_), 1);
  ExpectScmError(kScmErrInvalidArgument, [&] { d->AllowWritingIn("relative"); });
  const std::string up = root_ + "x" + kSep + ".." + kSep + "Kernel";
  ExpectScmError(kScmErrInvalidArgument, [&] { d->AllowWritingIn(up); });
  // A check-out into a folder the caller names is the caller's choice.
  const std::string target = root_ + "export" + kSep;
  std::filesystem::create_directories(target);
  d->SetHomeFolder(work_);
  EXPECT_EQ(Find(*d, kernel_ + "Deep" + kSep + "Util.pas")
                ->CheckOutFile(&silent_, nullptr, 0, 0, "", ScmDateTime::Unset(), 0, 1, target, 0),
            1);
  EXPECT_EQ(ReadFile(target + "Util.pas"), "util\n");
}
