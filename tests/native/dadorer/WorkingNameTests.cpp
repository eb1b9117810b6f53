// Names a project holds become paths the library writes: a project file
// edited by hand (or a server's answer) must not lead a check-out or any
// other working-file change outside the working folder. And with security,
// the folders and commands every member uses are the administrator's.
#include <sqlite3.h>

#include <set>

#include "TestSupport.h"
#include "text/SafeNames.h"

using namespace dadtest;
namespace ws = dadorer::workspace;

namespace {

// Sets one text column of the project file the way a hand edit would.
void SetText(const std::string& project, const char* sql, const std::string& value) {
  sqlite3* db = nullptr;
  // A failed ASSERT returns from this helper only; the calling test runs on, with the failure
  // recorded.
  ASSERT_EQ(sqlite3_open_v2(project.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // The length is passed explicitly, so a value with a NUL inside is stored whole: the 16-byte
  // name in the table below would otherwise end after its first 11 bytes.
  sqlite3_bind_text(st, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// Folders are listed along with files, so a stray folder shows up in a comparison too. A folder
// that cannot be opened gives an empty set, because the error_code overload does not throw.
std::set<std::string> FilesUnder(const std::string& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
    out.insert(e.path().string());
  return out;
}

}  // namespace

class WorkingNameTest : public ProjectFixture {};

// Each round writes one bad value into the closed project, opens it again and tries check-out,
// lock, check-in and removal. All four must fail with the same error and leave the folder tree as
// it was.
TEST_F(WorkingNameTest, HandEditedNamesNeverReachTheDisk) {
  {
    auto d = Create();
    AddText(*d, "a.txt", "one\n");
  }
  // Removed here so that the check-out at the end of the test has to write the file again.
  std::filesystem::remove(work_ + "a.txt");
  const std::string sep(1, kSep);
  struct Case {
    const char* what;
    const char* sql;  // one text parameter
    std::string value;
  };
  // None of these statements has a WHERE clause, so each changes every row of its table. The test
  // adds a single file, so no narrower condition is needed.
  const char* kName = "UPDATE files SET name = ?";
  const char* kFolder = "UPDATE files SET work_folder = ?";
  const char* kSubFolder = "UPDATE subprojects SET working_dir = ?";
  const Case cases[] = {
      {"a name that climbs out", kName, "../escaped.txt"},
      {"a name that climbs out, Windows style", kName, "..\\escaped.txt"},
      {"an absolute name", kName, root_ + "escaped.txt"},
      {"a name with a drive", kName, "C:escaped.txt"},
      {"a name with a control character", kName, "esc\x01aped.txt"},
      {"a name with a NUL", kName, std::string("escaped.txt\0.pas", 16)},
      {"a device name", kName, "CON"},
      {"a device name with an extension", kName, "nul.txt"},
      {"the parent folder itself", kName, ".."},
      {"a file's folder that climbs out", kFolder, work_ + ".." + sep},
      {"a file's folder that is relative", kFolder, "work" + sep},
      {"a file's folder holding a device", kFolder, work_ + "com1" + sep},
      {"a file's folder with a control character", kFolder, work_ + "a\x1f" + sep},
      {"a subproject folder that climbs out", kSubFolder, work_ + ".." + sep + "x" + sep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetText(projectPath_, c.sql, c.value);
    {
      auto d = Open();
      d->Login(&notify_, "admin", "");
      auto files = d->RootSubproject(&notify_)->Files();
      ASSERT_EQ(files.size(), 1u);
      ScmFile* f = files[0];
      // Taken after opening and logging in, so whatever those steps create is not counted against
      // the operations below.
      const auto before = FilesUnder(root_);
      ExpectScmError(kScmErrInvalidArgument, [&] {
        f->CheckOutFile(&silent_, nullptr, kScmLeaveLock, 0, "", ScmDateTime::Unset(), 1, 1, "", 0);
      });
      ExpectScmError(kScmErrInvalidArgument, [&] { f->LockForUser(&silent_, nullptr, 1, "", 0); });
      // An error alone would not show that the lock was left untaken. This covers the check-out
      // above as well, since both run before it.
      EXPECT_EQ(f->LockHolderName(), "") << "the lock was taken before the refusal";
      ExpectScmError(kScmErrInvalidArgument, [&] {
        f->CheckInFile(&silent_, nullptr, kScmLeaveLock, 0, 1, 0, 1, 0, "", "", "", 0,
                       ScmDateTime::Unset());
      });
      ExpectScmError(kScmErrInvalidArgument, [&] { f->RemoveFromDadorer(&silent_, nullptr, 1); });
      // Compares paths, not contents: a file that is created, removed or renamed under root_
      // shows, a rewritten one does not.
      EXPECT_EQ(FilesUnder(root_), before);
    }
    // Back to the good value for the next case.
    SetText(projectPath_, kName, "a.txt");
    // All three columns are put back, whichever one the case changed, so a round never has more
    // than one bad value.
    SetText(projectPath_, kFolder, "");
    SetText(projectPath_, kSubFolder, work_);
  }
  // The good names still work, so the refusals above were the names'.
  auto d = Open();
  d->Login(&notify_, "admin", "");
  ScmFile* f = d->RootSubproject(&notify_)->Files().at(0);
  ASSERT_EQ(
      f->CheckOutFile(&notify_, nullptr, kScmLeaveLock, 0, "", ScmDateTime::Unset(), 1, 1, "", 0),
      1);
  EXPECT_EQ(ReadFile(work_ + "a.txt"), "one\n");
}

TEST(SafeNames, OrdinaryNamesAndFoldersPass) {
#ifdef _WIN32
  const std::string folder = "C:\\Work\\Demo\\", share = "\\\\server\\share\\Demo\\";
#else
  const std::string folder = "/work/Demo/", share = "/srv/share/Demo/";
#endif
  for (const char* name : {"Unit1.pas", ".gitignore", "a..b.txt", "COM10.txt", "console.pas",
                           "LPT0", "nulled.txt", "Ümlaut.pas"})
    EXPECT_EQ(ws::WhyNotAFileName(name), "") << name;
  for (const std::string& f : {folder, share, folder + "sub.dir\\", folder + "con1\\"})
    EXPECT_EQ(ws::WhyNotAWorkingFolder(f), "") << f;
  for (const char* name : {"", "a/b", "trailing.", "q?.pas", "AUX .txt", "CONOUT$"})
    EXPECT_NE(ws::WhyNotAFileName(name), "") << name;
  // Names are kept as UTF-8: text that is not (a stray byte, a cut or
  // overlong sequence, a surrogate) names nothing on every system alike.
  for (const char* name :
       {"\xff.pas", "bad\xc3(.pas", "cut\xe2\x82", "\xc0\xaf.pas", "\xed\xa0\x80.pas"})
    EXPECT_EQ(ws::WhyNotAFileName(name), "it is not valid UTF-8") << name;
  EXPECT_EQ(ws::WhyNotAFileName("\xe2\x82\xac\xf0\x9f\x98\x80.pas"), "");
}

TEST_F(WorkingNameTest, WithSecurityOnlyAnAdministratorChangesSharedFoldersAndCommands) {
  for (bool security : {true, false}) {
    SCOPED_TRACE(security ? "security on" : "security off");
    auto d = Create(security);
    ScmUser* admin = d->GetFirstUser(1);
    d->AddUser(&notify_, admin, "bob", "bob-pw", 0, 0, 0);
    ScmUser* bob = d->Login(&notify_, "bob", "bob-pw");
    ASSERT_NE(bob, nullptr);
    ScmSubproject* root = d->RootSubproject(&notify_);
    // Zero means that the change is expected to go through; attempt() then simply runs it and does
    // not look at what it returns.
    const int refused = security ? kScmErrAccessDenied : 0;
    auto attempt = [&](const char* what, auto&& change) {
      SCOPED_TRACE(what);
      if (refused)
        ExpectScmError(refused, change);
      else
        change();
    };
    // With security off this succeeds and moves the root's working folder for the rest of the
    // round, which is why WorkingDir() is compared with work_ only in the refused branch.
    attempt("working folder", [&] { root->SetWorkingDir(&silent_, bob, root_ + "elsewhere"); });
    attempt("build command", [&] { root->SetBuildCommand(&silent_, bob, "evil.exe"); });
    attempt("test command", [&] { root->SetTestCommand(&silent_, bob, "evil.exe"); });
    attempt("a new subproject with a command", [&] {
      d->AddSubproject(&silent_, bob, root, "tools", work_ + "tools", 0, "evil.exe", "", 0, "");
    });
    // The folder and the file really exist, so a refusal can't be put down to a missing file.
    std::filesystem::create_directories(root_ + "elsewhere");
    WriteFile(root_ + "elsewhere" + kSep + "out.pas", "unit Out;\n");
    attempt("a file's working folder outside the subproject's", [&] {
      d->AddFile(&silent_, bob, root, "out.pas", 0, root_ + "elsewhere", "", "", 0, 0, 0, 0, 0, 0,
                 0);
    });
    // A folder of its own inside the subproject's is every member's to give.
    std::filesystem::create_directories(work_ + "units");
    WriteFile(work_ + "units" + kSep + "in.pas", "unit In;\n");
    EXPECT_NE(
        d->AddFile(&notify_, bob, root, "in.pas", 0, work_ + "units", "", "", 0, 0, 0, 0, 0, 0, 0),
        nullptr);
    if (refused) {
      // The error code alone is not enough: the values must also be unchanged after the refused
      // calls.
      EXPECT_EQ(root->WorkingDir(), work_);
      EXPECT_EQ(root->BuildCommand(), "");
      // A member still adds a subproject of his own, and the administrator
      // changes what the member may not.
      EXPECT_NE(d->AddSubproject(&notify_, bob, root, "src", work_ + "src", 0, "", "", 0, ""),
                nullptr);
      admin = d->Login(&notify_, "admin", "secret1");
      root->SetBuildCommand(&notify_, admin, "make");
      EXPECT_EQ(root->BuildCommand(), "make");
    }
    // The project is released before its files are deleted, since Windows does not delete files
    // that are open. The next round then creates its project afresh at the same path.
    d.reset();
    std::filesystem::remove(projectPath_);
    std::filesystem::remove_all(root_ + "Demo.VLT");
    // A journal left behind could be taken by SQLite for that of the new database with the same
    // name. Removing a file that isn't there is no error.
    std::filesystem::remove(projectPath_ + "-journal");
  }
}
