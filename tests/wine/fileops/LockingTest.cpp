// The Lock and Unlock buttons of both dialogs, with the form of a unit (or
// the unit of a form) taken along.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FileOpsFixture.h"
#include "fileops/CheckInFilesDialog.h"
#include "fileops/CheckOutFilesDialog.h"
#include "res/fileops_res.h"
#include "session/DadorerFileList.h"

using namespace fotest;

namespace {

// Presses Lock and Unlock in the file dialogs and compares two results: the names the dialog would
// hand back to the IDE and who holds each lock afterwards. SetUp puts four files in the project
// and lists a fifth, Demo.dpr, that the project lacks. A test arranges earlier locks with LockBy,
// makes one click through Press and reads the state with Holders, whose order is fixed: Unit1.pas,
// Unit1.dfm, Data.pas, Readme.txt. Fresh() repeats the whole setup between the cases of a table.
class LockingTest : public FileOpsTest {
 protected:
  void SetUp() override {
    FileOpsTest::SetUp();
    WriteText(work + "\\Readme.txt", "read me");
    for (const char* f : {"Unit1.pas", "Unit1.dfm", "Data.pas", "Readme.txt"})
      Add(f);
    List({"Unit1.pas", "Unit1.dfm", "Data.pas", "Readme.txt", "Demo.dpr"});
  }
  // Admin locks through the session's own project object; any other user is taken to be Bea and
  // locks through her separate one, as a second workstation would.
  void LockBy(ScmUser* user, const char* f) {
    if (user == admin) {
      ASSERT_TRUE(Held(f)->LockForUser(nullptr, admin, 0, "", 1));
    } else {
      ScmFile* hers = OthersFile(f);
      ASSERT_TRUE(hers->LockForUser(nullptr, hers->DadorerUser(), 0, "", 1));
    }
  }
  // Presses `button` with exactly `checked` checked in the Check In Files
  // dialog; `boxes` are the messages expected, with their answers.
  std::vector<std::string> Press(int button, const std::vector<std::string>& checked,
                                 const std::vector<std::pair<std::string, int>>& boxes = {}) {
    CheckInFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
    ui::Driver driver;
    driver.Expect(ui::Match::Template(IDD_CHECK_IN_FILES), [&](ui::Window& w) {
      CheckOnly(dialog, checked);
      // A second driver answers the boxes that the click raises while the handler of the dialog is
      // still running.
      ui::Driver nested;
      for (const auto& [text, answer] : boxes)
        nested.ExpectMessageBox(text, answer);
      w.Click(button);
      nested.Verify();
      // Neither button rebuilds the list: the checks stay.
      int n = 0;
      for (int c : Checks(dialog))
        n += c;
      // Each check counts 1, so two names must give 2. A misspelt name in `checked` also shows up
      // here, because CheckOnly skips names it does not find.
      EXPECT_EQ(n, static_cast<int>(checked.size()));
      w.Click(IDCANCEL);
    });
    dialog.Run();
    driver.Verify();
    return HandBack(dialog);
  }
  // Holder polls the project before each answer, so locks Bea took are seen. An empty string means
  // that nobody holds the file.
  std::vector<std::string> Holders() {
    std::vector<std::string> out;
    for (const char* f : {"Unit1.pas", "Unit1.dfm", "Data.pas", "Readme.txt"})
      out.push_back(Holder(f));
    return out;
  }
};

TEST_F(LockingTest, LockTakesTheCompanionAlong) {
  EXPECT_EQ(Press(IDC_FILES_LOCK, {"Unit1.pas"}),
            std::vector<std::string>({"Unit1.pas", "Unit1.dfm"}));
  EXPECT_EQ(Holders(), std::vector<std::string>({"Admin", "Admin", "", ""}));
}

TEST_F(LockingTest, LockOfAFormTakesItsUnitAndAPlainFileGoesAlone) {
  // Readme.txt sorts before Unit1.dfm, and the unit follows the form that brought it along,
  // although it was not checked itself.
  EXPECT_EQ(Press(IDC_FILES_LOCK, {"Unit1.dfm", "Readme.txt"}),
            std::vector<std::string>({"Readme.txt", "Unit1.dfm", "Unit1.pas"}));
  EXPECT_EQ(Holders(), std::vector<std::string>({"Admin", "Admin", "", "Admin"}));
}

TEST_F(LockingTest, AFileHeldAlreadyIsLeftAloneButItsCompanionIsExamined) {
  LockBy(admin, "Unit1.pas");
  // Admin's earlier lock on the unit is not handed back; only the form's lock is new.
  EXPECT_EQ(Press(IDC_FILES_LOCK, {"Unit1.pas"}), std::vector<std::string>({"Unit1.dfm"}));
  EXPECT_EQ(Holders(), std::vector<std::string>({"Admin", "Admin", "", ""}));
}

TEST_F(LockingTest, AFileBeaHoldsIsRefusedNamingHer) {
  struct Case {
    int answer;
    std::vector<std::string> handedBack, holders;
  } cases[] = {
      // Data.pas sorts first. OK goes on to the form of Unit1.pas.
      {IDOK, {"Data.pas", "Unit1.dfm"}, {"Bea", "Admin", "Admin", ""}},
      // Cancel ends the run at once. (Data.pas sorts first and is done.)
      {IDCANCEL, {"Data.pas"}, {"Bea", "", "Admin", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer == IDOK ? "OK" : "Cancel");
    Fresh();
    // Comes after Fresh(), which builds a new project and with it new user objects.
    LockBy(bea, "Unit1.pas");
    EXPECT_EQ(Press(IDC_FILES_LOCK, {"Unit1.pas", "Data.pas"},
                    {{"File \"Unit1.pas\"\n\nis locked by another user. Lock failed.\n\nThe lock "
                      "is held by Bea.",
                      c.answer}}),
              c.handedBack);
    EXPECT_EQ(Holders(), c.holders);
  }
}

TEST_F(LockingTest, UnlockKeepsTheLockOfACompanionThatNeedsCheckingIn) {
  struct Case {
    bool formChanged;
    std::vector<std::string> handedBack, holders;
  } cases[] = {
      {false, {"Unit1.pas", "Unit1.dfm"}, {"", "", "", ""}},
      {true, {"Unit1.pas"}, {"", "Admin", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formChanged ? "changed form" : "unchanged form");
    Fresh();
    LockBy(admin, "Unit1.pas");
    LockBy(admin, "Unit1.dfm");
    // The caption differs from the one in the revision that Add made, so the form now needs
    // checking in. Its lock then stays with Admin and only the unit is unlocked and handed back.
    if (c.formChanged)
      WriteText(work + "\\Unit1.dfm", FormText("Form1", "changed"));
    EXPECT_EQ(Press(IDC_FILES_UNLOCK, {"Unit1.pas"}), c.handedBack);
    EXPECT_EQ(Holders(), c.holders);
  }
}

TEST_F(LockingTest, UnlockOfAFileNobodyHoldsDoesNothingAndOneBeaHoldsIsRefused) {
  LockBy(bea, "Data.pas");
  // Data.pas sorts first and is refused; after OK the run goes on to Readme.txt, which nobody
  // holds and which passes without a box. No lock changed, so no name is handed back.
  EXPECT_EQ(Press(IDC_FILES_UNLOCK, {"Readme.txt", "Data.pas"},
                  {{"File \"Data.pas\"\n\nis locked by another user. Unlock failed.", IDOK}}),
            std::vector<std::string>());
  EXPECT_EQ(Holders(), std::vector<std::string>({"", "", "Bea", ""}));
}

TEST_F(LockingTest, ANameGoesBackOnceHoweverOftenItsLockChanges) {
  // Press is of no use here: it makes a new dialog for each click, while the names are collected
  // per dialog. Four lock changes in this one must still give a single name.
  CheckInFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_CHECK_IN_FILES), [&](ui::Window& w) {
    CheckOnly(dialog, {"Readme.txt"});
    for (int i = 0; i < 2; ++i) {
      w.Click(IDC_FILES_LOCK);
      w.Click(IDC_FILES_UNLOCK);
    }
    w.Click(IDCANCEL);
  });
  dialog.Run();
  driver.Verify();
  EXPECT_EQ(HandBack(dialog), std::vector<std::string>({"Readme.txt"}));
  EXPECT_EQ(Holder("Readme.txt"), "");
}

TEST_F(LockingTest, AFileTheProjectLacksAndNothingChecked) {
  // Demo.dpr is listed (it exists) but not in the project.
  EXPECT_EQ(Press(IDC_FILES_LOCK, {"Demo.dpr", "Data.pas"},
                  {{"File \"" + work + "\\Demo.dpr\"\nnot found in Dadorer.", IDOK}}),
            std::vector<std::string>({"Data.pas"}));
  EXPECT_EQ(Press(IDC_FILES_UNLOCK, {}, {{"No files selected.", IDOK}}),
            std::vector<std::string>());
}

// What the IDE does when the developer saves: a file with the read-only
// attribute is opened read-only in the editor and cannot be saved (the
// attribute itself is the test: run as root, Wine would let anyone write);
// any other is opened for writing and written.
bool HostSaves(const std::string& path, const std::string& text) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY))
    return false;
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  BOOL ok = WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(out);
  return ok && written == text.size();
}

// A lock the user holds leaves the working files writable, whatever the
// read-only box says: that box is about what an unlock does. Each route
// starts from read-only working files (as a check-out without a lock leaves
// them, Unit1.pas missing from the disk for the check-out) and ends with the
// host saving the unit and its form.
TEST_F(LockingTest, ALockTheUserHoldsLeavesTheUnitAndItsFormWritable) {
  enum class Route { CheckOutWithTheDefaults, LockInCheckOut, LockInCheckIn };
  struct Case {
    const char* name;
    Route route;
    bool readOnlyBox;  // the box as the user leaves it (cleared by default)
    bool heldAlready;  // Admin holds both locks before the route
  } cases[] = {
      {"Check Out with the defaults", Route::CheckOutWithTheDefaults, false, false},
      {"Check Out, read-only box set", Route::CheckOutWithTheDefaults, true, false},
      {"Lock in Check Out Files", Route::LockInCheckOut, false, false},
      {"Lock in Check In Files", Route::LockInCheckIn, false, false},
      {"Lock in Check In Files, read-only box set", Route::LockInCheckIn, true, false},
      {"Lock of files held already", Route::LockInCheckOut, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (c.heldAlready) {
      LockBy(admin, "Unit1.pas");
      LockBy(admin, "Unit1.dfm");
    }
    if (c.route == Route::CheckOutWithTheDefaults)
      DeleteFileA((work + "\\Unit1.pas").c_str());
    for (const char* f : {"Unit1.pas", "Unit1.dfm"})
      SetFileAttributesA((work + "\\" + f).c_str(), FILE_ATTRIBUTE_READONLY);
    std::unique_ptr<FileListDialog> dialog;
    UINT templateId = IDD_CHECK_OUT_FILES;
    int readOnlyBox = IDC_CHECKOUT_READ_ONLY;
    if (c.route == Route::LockInCheckIn) {
      dialog = std::make_unique<CheckInFilesDialog>(*session, *g_pDadorerFileList, nullptr);
      templateId = IDD_CHECK_IN_FILES;
      readOnlyBox = IDC_CHECKIN_READ_ONLY;
    } else {
      dialog = std::make_unique<CheckOutFilesDialog>(*session, *g_pDadorerFileList, nullptr);
    }
    ui::Driver driver;
    driver.Expect(ui::Match::Template(templateId), [&](ui::Window& w) {
      if (c.readOnlyBox)
        w.Check(readOnlyBox, true);
      CheckOnly(*dialog, {"Unit1.pas"});
      w.Click(c.route == Route::CheckOutWithTheDefaults ? IDOK : IDC_FILES_LOCK);
      w.Click(IDCANCEL);
    });
    dialog->Run();
    driver.Verify();
    EXPECT_EQ(Holder("Unit1.pas"), "Admin");
    EXPECT_EQ(Holder("Unit1.dfm"), "Admin");
    EXPECT_TRUE(HostSaves(work + "\\Unit1.pas", UnitText("Unit1", "// saved")));
    EXPECT_TRUE(HostSaves(work + "\\Unit1.dfm", FormText("Form1", "saved")));
    // The IDE is told of both, so that it reloads them writable.
    std::vector<std::string> back = HandBack(*dialog);
    for (const char* f : {"Unit1.pas", "Unit1.dfm"})
      EXPECT_NE(std::find(back.begin(), back.end(), f), back.end()) << f;
  }
}

// The read-only option reaches the working file: an unlocked file is made
// read-only when asked, a locked one writable.
TEST_F(LockingTest, MarkReadOnlyOfTheCheckOutDialog) {
  CheckOutFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_CHECK_OUT_FILES), [&](ui::Window& w) {
    CheckOnly(dialog, {"Readme.txt"});
    // Set before the clicks, as the option takes effect when a lock changes: Lock makes the file
    // writable and Unlock then makes it read-only, the state checked below.
    w.Check(IDC_CHECKOUT_READ_ONLY, true);
    w.Click(IDC_FILES_LOCK);
    w.Click(IDC_FILES_UNLOCK);
    w.Click(IDCANCEL);
  });
  dialog.Run();
  driver.Verify();
  DWORD attributes = GetFileAttributesA((work + "\\Readme.txt").c_str());
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
  // Windows refuses to delete a read-only file, so the attribute is cleared before TearDown
  // removes the folder.
  SetFileAttributesA((work + "\\Readme.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
