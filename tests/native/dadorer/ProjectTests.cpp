/*
 * Runs a project through its life on disk: creating it, changing its settings, reopening it, and
 * refusing what cannot be opened. The tests check a result from two sides, through the live object
 * and through a second one opened on the same path, so a value held only in memory does not pass
 * for a stored one. Failure cases expect a particular error code, and where one code covers
 * several causes the message text is checked as well. Tests that alter state shared by the whole
 * process put it back before they end.
 */
#include <fstream>

#include "TestSupport.h"
#include "dadorer/ScmTesting.h"
#include "store/Repository.h"
#include "store/Verify.h"

using namespace dadtest;

class ProjectTest : public ProjectFixture {};

TEST_F(ProjectTest, CreatingMakesProjectFileVaultRootAndAdministrator) {
  auto d = Create();
  EXPECT_EQ(d->EntityName(), "Demo");
  EXPECT_EQ(d->DadorerFullPath(), projectPath_);
  EXPECT_EQ(d->DadorerPath(), root_);
  EXPECT_EQ(d->VaultPath(), root_ + "Demo.VLT" + kSep);
  EXPECT_TRUE(std::filesystem::is_directory(d->VaultPath()));
  EXPECT_FALSE(d->UsingRPCServer());
  ScmSubproject* root = d->RootSubproject(&notify_);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->EntityName(), "Demo");
  EXPECT_EQ(root->WorkingDir(), work_);
  EXPECT_EQ(root->Parent(), nullptr);
  ScmUserH admin = d->GetFirstUser(1);
  ASSERT_FALSE(admin.IsNull());
  EXPECT_EQ(admin->EntityName(), "admin");
  EXPECT_TRUE(admin->IsAdministrator());
  // The same object is expected here, not merely an equal name: the current user and the first
  // user in the list are one pointer.
  EXPECT_EQ(d->CurrentUser(), admin.Get());
  EXPECT_EQ(admin->Password(), "secret1");
  EXPECT_TRUE(dadorer::VerifyProject(projectPath_).ok);
}

TEST_F(ProjectTest, CreatingAppendsExtensionAndRefusesToOverwrite) {
  Create();
  EXPECT_TRUE(std::filesystem::exists(projectPath_));
  std::string text = ExpectScmError(kScmErrDuplicate, [&] {
    ScmDadorer again(&silent_, "Demo", work_, "Demo.cvp", root_, "admin", "secret1", 0, -1, 0);
  });
  // A vault that is in the way is refused with the same code, so only the exact text shows that
  // the existing project file was the cause.
  EXPECT_EQ(text, "Dadorer file can't overwrite an existing file.");
}

TEST_F(ProjectTest, CreatingRefusesBadArgumentsAndLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::string name, workDir, file, folder, user;
    int vault;
  };
  // Each row spoils one argument and leaves the others usable. The third row's folder is built
  // from the file name X in the fourth column, so the two must change together. A user name of
  // blanks counts as no user, and a vault value of -1 is accepted where 1 is refused.
  const Case cases[] = {
      {"relative working folder", "Demo", "work", "X", root_, "admin", -1},
      {"working folder is the project folder", "Demo", root_, "X", root_, "admin", -1},
      {"working folder is the vault", "Demo", root_ + "X.VLT", "X", root_, "admin", -1},
      {"no user", "Demo", work_, "X", root_, "  ", -1},
      {"no name", "", work_, "X", root_, "admin", -1},
      {"PVCS vault", "Demo", work_, "X", root_, "admin", 1},
      {"bad file name", "Demo", work_, "a:b", root_, "admin", -1},
      {"missing folder", "Demo", work_, "X", root_ + "nothere" + kSep, "admin", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Caught by hand because the rows share no single error code. The exception arrives as a
    // pointer, and the handler gives it back with Release once its text has been read.
    try {
      ScmDadorer d(&silent_, c.name, c.workDir, c.file, c.folder, c.user, "pw", 0, c.vault, 0);
      ADD_FAILURE() << "created";
    } catch (ScmException* e) {
      EXPECT_FALSE(e->ErrorString().empty());
      e->Release();
    }
    EXPECT_FALSE(std::filesystem::exists(root_ + "X.cvp"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "X.VLT"));
  }
}

TEST_F(ProjectTest, SettingsPersistAndGroupIntoOneUpdate) {
  {
    auto d = Create();
    ScmUser* admin = d->GetFirstUser(1);
    d->BeginUpdate();
    d->SetAuditLogOn(&notify_, admin, 1);
    d->SetMaxASCIIDepth(5);
    d->SetMaxBinaryDepth(3);
    d->SetWorkingFileTimeStampAtCheckOut(1);
    d->SetUseMail(&notify_, admin, 1);
    d->SetUseCompression(&notify_, admin, 0);
    d->SetUseKeywordExpansion(&notify_, admin, 1);
    d->SetDescription(&notify_, admin, "the demo");
    // Not written before EndUpdate: another reader still sees the old values.
    EXPECT_EQ(Open()->Description(), "");
    d->EndUpdate();
  }
  // The first object is gone by now, so these values can only come from the project file.
  auto d = Open();
  EXPECT_TRUE(d->AuditLogOn());
  EXPECT_EQ(d->MaxASCIIDepth(), 5u);
  EXPECT_EQ(d->MaxBinaryDepth(), 3u);
  EXPECT_TRUE(d->WorkingFileTimeStampAtCheckOut());
  EXPECT_TRUE(d->UseMail());
  EXPECT_FALSE(d->UseCompression());
  EXPECT_TRUE(d->UseKeywordExpansion());
  EXPECT_EQ(d->Description(), "the demo");
}

TEST_F(ProjectTest, CancelUpdateAbandonsTheGroup) {
  auto d = Create();
  d->BeginUpdate();
  d->SetDescription(&notify_, nullptr, "changed");
  d->SetMaxASCIIDepth(7);
  d->CancelUpdate();
  // Cancelling must also roll back the object that made the changes, not just keep them from the
  // file; the second object below checks the file.
  EXPECT_EQ(d->Description(), "");
  EXPECT_EQ(d->MaxASCIIDepth(), 0u);
  EXPECT_EQ(Open()->Description(), "");
}

TEST_F(ProjectTest, AuditLogRecordsChangesOnlyWhileOn) {
  auto d = Create();  // made with the audit log on
  AddText(*d, "a.txt", "one\n");
  d->SetAuditLogOn(&notify_, nullptr, 0);
  AddText(*d, "b.txt", "two\n");
  auto log = d->AuditLog();
  // At least three entries are expected: the creation, the adding of a.txt and the switching off.
  // Stopping here on a shorter log also keeps front() and back() off an empty one.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front().action, "create project");
  bool sawA = false, sawB = false;
  for (auto& e : log) {
    EXPECT_EQ(e.user, "admin");
    if (e.entity == "a.txt")
      sawA = true;
    if (e.entity == "b.txt")
      sawB = true;
  }
  EXPECT_TRUE(sawA);
  EXPECT_FALSE(sawB);
  // Switching the log off is itself logged, as the last entry; b.txt came after it and left none.
  EXPECT_EQ(log.back().action, "change settings");
}

TEST_F(ProjectTest, OpeningSomethingElseGivesAClearError) {
  struct Case {
    const char* what;
    std::string content;
    int code;
  };
  const Case cases[] = {
      {"empty file", "", kScmErrNotAProject},
      {"text file", "program Demo;\nbegin\nend.\n", kScmErrNotAProject},
      {"SQLite header only", std::string("SQLite format 3\0", 16) + std::string(200, '\x01'),
       kScmErrNotAProject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(root_ + "Other.cvp", c.content);
    std::string text = ExpectScmError(c.code, [&] { ScmDadorer d(&silent_, root_ + "Other.cvp"); });
    EXPECT_NE(text.find("Other.cvp"), std::string::npos) << text;
  }
  ExpectScmError(kScmErrNotFound, [&] { ScmDadorer d(&silent_, root_ + "Missing.cvp"); });
}

TEST_F(ProjectTest, TruncatedProjectFileGivesAClearError) {
  {
    auto d = Create();
    for (int i = 0; i < 40; ++i)
      AddText(*d, "f" + std::to_string(i) + ".txt", std::string(3000, 'a' + i % 26) + "\n");
  }
  auto size = std::filesystem::file_size(projectPath_);
  // The sizes are unsigned, so the project file must be larger than 4096 bytes or the second one
  // would wrap round to a huge value.
  for (auto keep : {size / 2, size - 4096, std::uintmax_t(1000)}) {
    SCOPED_TRACE(keep);
    // The previous round left its copy here, and copy_file without an overwrite option fails when
    // the target exists.
    std::filesystem::remove(root_ + "Cut.cvp");
    std::filesystem::copy_file(projectPath_, root_ + "Cut.cvp");
    std::filesystem::resize_file(root_ + "Cut.cvp", keep);
    ExpectScmError(kScmErrNotAProject, [&] {
      ScmDadorer d(&silent_, root_ + "Cut.cvp");
      // Reading the file list is part of the attempt, so damage that opening does not notice still
      // has to surface as the same error.
      d.RootSubproject()->Files();
    });
  }
}

TEST_F(ProjectTest, NewerSchemaIsRefused) {
  Create();
  {
    // A project written by a later version carries a higher user_version.
    std::fstream f(projectPath_, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite keeps user_version at byte 60 of its header as a big-endian 32-bit number, so 0, 0,
    // 0, 99 reads as 99. Opening for both reading and writing keeps the rest of the file, and the
    // block closes the stream before the project is opened.
    f.seekp(60);
    const char version[4] = {0, 0, 0, 99};
    f.write(version, 4);
  }
  std::string text =
      ExpectScmError(kScmErrNewerSchema, [&] { ScmDadorer d(&silent_, projectPath_); });
  EXPECT_NE(text.find("newer version"), std::string::npos);
}

TEST_F(ProjectTest, PollForChangesSeesOtherConnections) {
  auto mine = Create();
  auto other = Open();
  other->Login(&notify_, "admin", "secret1");
  ScmSubproject* root = mine->RootSubproject();
  // Read before the other side adds a file, so the later count of 1 shows that polling refreshes a
  // list already handed out.
  EXPECT_EQ(root->Files().size(), 0u);
  AddText(*other, "new.txt", "hello\n");
  other->SetDescription(&notify_, nullptr, "from the other side");
  EXPECT_GT(mine->PollForChanges(&notify_, 0), 0);
  EXPECT_EQ(mine->Description(), "from the other side");
  ASSERT_EQ(root->Files().size(), 1u);
  ScmFile* f = root->Files()[0];
  EXPECT_EQ(f->LockHolderName(), "");
  other->RootSubproject()->Files()[0]->LockForUser(&notify_, nullptr, 0, "", 1);
  mine->PollForChanges(&notify_, 0);
  // The pointer was taken before the lock: polling has to update the existing file object, not
  // replace it.
  EXPECT_EQ(f->LockHolderName(), "admin");
  // With everything already picked up, a further poll reports no changes.
  EXPECT_EQ(mine->PollForChanges(&notify_, 0), 0);
}

TEST_F(ProjectTest, ServerProjectsAreRefusedClearlyWithoutTheirModule) {
  ScmServerConnection c;
  ScmServerDadorer s("P", "P.cvp", c);
  std::vector<std::unique_ptr<ScmServerDadorer>> list;
  // Every build links the client module, which installs its hooks at start;
  // a build without it is one where nothing installed them.
  const dadorer::RemoteHooks builtIn = dadorer::GetRemoteHooks();
  ASSERT_NE(builtIn.open, nullptr);
  // The hooks are shared by the whole process. They are checked before being cleared, so a failed
  // assertion cannot leave them empty, and they are restored below for the tests that follow.
  dadorer::RegisterRemoteHooks(dadorer::RemoteHooks{});
  std::string text =
      ExpectScmError(kScmErrUnavailable, [&] { ScmDadorer d(&silent_, s, "u", "p"); });
  EXPECT_EQ(text, "Server projects are not available in this build.");
  ExpectScmError(kScmErrUnavailable, [&] { ScmDadorer::DadorersOnServer(c, list); });
  ExpectScmError(kScmErrUnavailable,
                 [&] { ScmDadorer d(&silent_, s, "C:\\Work\\", "u", "p", 1, -1, 0); });
  dadorer::RegisterRemoteHooks(builtIn);
  EXPECT_TRUE(list.empty());
}

TEST_F(ProjectTest, DefaultPasswordIterationCountFollowsCurrentGuidance) {
  unsigned was = dadorer::testing::PasswordHashIterations();
  // Zero selects the built-in default instead of a count of zero; the earlier count is restored
  // afterwards.
  dadorer::testing::SetPasswordHashIterations(0);
  EXPECT_EQ(dadorer::testing::PasswordHashIterations(), 600000u);
  dadorer::testing::SetPasswordHashIterations(was);
}
