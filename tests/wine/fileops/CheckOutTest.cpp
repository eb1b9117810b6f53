// The Check Out Files dialog on a real project: what it lists, locking on
// check-out with the form of a unit, the count, a file another user holds,
// and a working file with work of its own, which is never overwritten
// without the user's word.
#include <gtest/gtest.h>

#include "FileOpsFixture.h"
#include "fileops/CheckOutFilesDialog.h"
#include "res/fileops_res.h"
#include "session/DadorerFileList.h"

using namespace fotest;

namespace {

class CheckOutTest : public FileOpsTest {
 protected:
  void RunDialog(CheckOutFilesDialog& dialog, const std::function<void(ui::Window&)>& act) {
    ui::Driver driver;
    driver.Expect(ui::Match::Template(IDD_CHECK_OUT_FILES), [&](ui::Window& w) {
      act(w);
      if (w.IsOpen())
        w.Click(IDCANCEL);
    });
    dialog.Run();
    driver.Verify();
  }
  // Bea checks a new revision of a file in, from a folder of her own.
  void BeaChecksIn(const std::string& relative, const std::string& content) {
    std::string elsewhere = folder + "\\Bea";
    CreateDirectoryA(elsewhere.c_str(), nullptr);
    WriteText(elsewhere + "\\" + FileNameOf(relative), content);
    ScmFile* f = OthersFile(relative);
    // Her file comes from elsewhere: she agrees to check it in over the tip.
    RecordingSink yes;
    yes.answer = kScmAnswerYes;
    ScmNotify agree("Bea", kNotifyInteractive);
    agree.SetSink(&yes);
    ASSERT_TRUE(f->ConfirmCheckInBase(&agree));
    ASSERT_TRUE(f->CheckInFile(&agree, f->DadorerUser(), 2, 0, 0, 0, 0, 0, "by Bea", "",
                               elsewhere + "\\" + FileNameOf(relative), 0, ScmDateTime::Unset()));
  }
  std::string Content(const std::string& relative) {
    return zeztest::ReadWholeFile(work + "\\" + relative);
  }
};

TEST_F(CheckOutTest, ListsHeldFilesWithOrWithoutAWorkingFileAndPreChecksCandidates) {
  Add("Unit1.pas");
  Add("Unit1.dfm");
  Add("Data.pas");
  Add("Forms\\Main.pas");
  root->SetUseExcludeList(nullptr, admin, 1);
  root->SetExcludeList(nullptr, admin, "*.dfm");
  DeleteFileA((work + "\\Data.pas").c_str());
  BeaChecksIn("Forms\\Main.pas", UnitText("Main", "// Bea"));
  List({"Demo.dpr", "Unit1.pas", "Unit1.dfm", "Data.pas", "Forms\\Main.pas"});

  CheckOutFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  RunDialog(dialog, [&](ui::Window& w) {
    dlgtest::Shot(w, "check-out-files");
    EXPECT_EQ(w.Caption(), "Check Out Files");
    EXPECT_EQ(w.Items(IDC_CHECKOUT_FILES),
              std::vector<std::string>({"Data.pas", "Main.pas", "Unit1.pas"}));
    // Data.pas is missing, Main.pas is older than Bea's revision.
    EXPECT_EQ(Checks(dialog), std::vector<int>({1, 1, 0}));
    EXPECT_TRUE(w.Checked(IDC_CHECKOUT_LOCK));
    EXPECT_FALSE(w.Checked(IDC_CHECKOUT_READ_ONLY));
    EXPECT_EQ(w.ButtonTexts(), std::vector<std::string>({"Select All", "Unselect All", "Check Out",
                                                         "Lock", "Unlock", "Done"}));
  });
  // The excluded form is gone from the project file list; the file the
  // project lacks stays in it.
  EXPECT_EQ(g_pDadorerFileList->Find(work + "\\Unit1.dfm"), nullptr);
  EXPECT_NE(g_pDadorerFileList->Find(work + "\\Demo.dpr"), nullptr);
}

TEST_F(CheckOutTest, NothingHeldSaysSoAndCloses) {
  List({"Demo.dpr", "Unit1.pas"});
  CheckOutFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  ui::Driver driver;
  driver.Expect(ui::Match::Box("There are no files to be checked out").WithIcon(ui::BoxIcon::None),
                [](ui::Window& w) { w.Answer(IDOK); });
  EXPECT_EQ(dialog.Run(), IDOK);
  driver.Verify();
}

TEST_F(CheckOutTest, LockOnCheckOutLocksTheFormTooAndCountsEveryFileOverTwoPresses) {
  Add("Unit1.pas");
  Add("Unit1.dfm");
  Add("Data.pas");
  BeaChecksIn("Unit1.pas", UnitText("Unit1", "// Bea 2"));
  BeaChecksIn("Data.pas", UnitText("Data", "// Bea 2"));
  List({"Unit1.pas", "Unit1.dfm", "Data.pas"});
  CheckOutFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  RunDialog(dialog, [&](ui::Window& w) {
    CheckOnly(dialog, {"Unit1.pas"});
    w.Click(IDOK);
    CheckOnly(dialog, {"Data.pas", "Unit1.dfm"});
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.CheckedOutCount, 3);
  EXPECT_EQ(Content("Unit1.pas"), UnitText("Unit1", "// Bea 2"));
  EXPECT_EQ(Content("Data.pas"), UnitText("Data", "// Bea 2"));
  for (const char* f : {"Unit1.pas", "Unit1.dfm", "Data.pas"})
    EXPECT_EQ(Holder(f), "Admin") << f;
  // Each lock taken once goes back to the IDE once, by the project's name.
  EXPECT_EQ(HandBack(dialog), std::vector<std::string>({"Unit1.pas", "Unit1.dfm", "Data.pas"}));
}

TEST_F(CheckOutTest, WithoutLockingTheFullPathGoesBackAndAFileBeaHoldsIsWrittenAllTheSame) {
  Add("Unit1.pas");
  BeaChecksIn("Unit1.pas", UnitText("Unit1", "// Bea 2"));
  ScmFile* hers = OthersFile("Unit1.pas");
  ASSERT_TRUE(hers->LockForUser(nullptr, hers->DadorerUser(), 0, "", 1));
  List({"Unit1.pas"});
  CheckOutFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  RunDialog(dialog, [&](ui::Window& w) {
    w.Check(IDC_CHECKOUT_LOCK, false);
    CheckOnly(dialog, {"Unit1.pas"});
    w.Click(IDOK);
    CheckOnly(dialog, {"Unit1.pas"});
    w.Click(IDOK);
  });
  EXPECT_EQ(Content("Unit1.pas"), UnitText("Unit1", "// Bea 2"));
  EXPECT_EQ(Holder("Unit1.pas"), "Bea");
  EXPECT_EQ(HandBack(dialog), std::vector<std::string>({work + "\\Unit1.pas"}));
  EXPECT_EQ(dialog.CheckedOutCount, 2);
}

TEST_F(CheckOutTest, AFileBeaHoldsIsRefusedNamingHerWhenLockingIsWanted) {
  // OK skips Main.pas and goes on with Unit1.pas; Cancel ends the run.
  struct Case {
    int answer;
  } cases[] = {{IDOK}, {IDCANCEL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer == IDOK ? "OK" : "Cancel");
    Fresh();
    Add("Data.pas");
    Add("Unit1.pas");
    Add("Forms\\Main.pas");
    for (const char* f : {"Data.pas", "Unit1.pas", "Forms\\Main.pas"})
      DeleteFileA((work + "\\" + f).c_str());
    ScmFile* hers = OthersFile("Forms\\Main.pas");
    ASSERT_TRUE(hers->LockForUser(nullptr, hers->DadorerUser(), 0, "", 1));
    List({"Data.pas", "Forms\\Main.pas", "Unit1.pas"});
    CheckOutFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
    RunDialog(dialog, [&](ui::Window& w) {
      // Sorted: Data.pas, Main.pas, Unit1.pas, all missing, all checked.
      EXPECT_EQ(Checks(dialog), std::vector<int>({1, 1, 1}));
      ui::Driver nested;
      nested.Expect(ui::Match::Box("File \"" + work +
                                   "\\Forms\\Main.pas\"\n\nis locked by another user. Checkout "
                                   "failed.\n\nThe lock is held by Bea.")
                        .WithIcon(ui::BoxIcon::Exclamation),
                    [&](ui::Window& b) {
                      EXPECT_EQ(b.ButtonIds(), std::vector<int>({IDOK, IDCANCEL}));
                      b.Answer(c.answer);
                    });
      w.Click(IDOK);
      nested.Verify();
    });
    EXPECT_TRUE(zeztest::FileExists(work + "\\Data.pas"));
    EXPECT_FALSE(zeztest::FileExists(work + "\\Forms\\Main.pas"));
    EXPECT_EQ(zeztest::FileExists(work + "\\Unit1.pas"), c.answer == IDOK);
    EXPECT_EQ(dialog.CheckedOutCount, c.answer == IDOK ? 2 : 1);
  }
}

// Admin edited Unit1.pas and did not check it in; Bea's newer revision must
// not overwrite that work unless Admin says so in the library's question,
// whose default button is No: Enter keeps the work.
TEST_F(CheckOutTest, WorkOfItsOwnIsOverwrittenOnlyOnYesToTheLibrarysQuestion) {
  const int kEnter = 0;
  for (int answer : {IDNO, IDYES, kEnter}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : answer == IDNO ? "No" : "Enter");
    Fresh();
    ProductNotify.SetSink(nullptr);  // the library's own message box
    Add("Unit1.pas");
    BeaChecksIn("Unit1.pas", UnitText("Unit1", "// Bea 2"));
    std::string mine = UnitText("Unit1", "// my own work");
    WriteText(work + "\\Unit1.pas", mine);
    List({"Unit1.pas"});
    CheckOutFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
    RunDialog(dialog, [&](ui::Window& w) {
      // Never pre-checked: the user has to ask for it.
      EXPECT_EQ(Checks(dialog), std::vector<int>({0}));
      CheckOnly(dialog, {"Unit1.pas"});
      ui::Driver nested;
      nested.Expect(ui::Match::Box("has changes that are in no revision").WithCaption("Corvid"),
                    [&](ui::Window& b) {
                      EXPECT_EQ(b.DefaultButton(), IDNO);
                      if (answer == kEnter)
                        b.PressEnter();
                      else
                        b.Answer(answer);
                    });
      w.Click(IDOK);
      nested.Verify();
    });
    EXPECT_EQ(Content("Unit1.pas"), answer == IDYES ? UnitText("Unit1", "// Bea 2") : mine);
    EXPECT_EQ(dialog.CheckedOutCount, answer == IDYES ? 1 : 0);
    EXPECT_EQ(Holder("Unit1.pas"), answer == IDYES ? "Admin" : "");
  }
}

// Units kept beside the project (..\Kernel\, a subproject the
// administrator made outside the project's working folder): the first
// check-out into that folder asks, with No as the default; No writes
// nothing, Yes writes the file and the folder is not asked for again.
TEST_F(CheckOutTest, AFolderOutsideTheWorkingFolderIsWrittenOnlyOnceTheUserAllowsIt) {
  const std::string kernel = folder + "\\Kernel";
  ASSERT_TRUE(CreateDirectoryA(kernel.c_str(), nullptr));
  WriteText(kernel + "\\Base.pas", UnitText("Base"));
  WriteText(kernel + "\\Util.pas", UnitText("Util"));
  ScmSubproject* sub =
      project->AddSubproject(nullptr, admin, root, "Kernel", kernel + "\\", 1, "", "", 0, "");
  ASSERT_NE(sub, nullptr);
  for (const char* name : {"Base.pas", "Util.pas"}) {
    ASSERT_NE(project->AddFile(nullptr, admin, sub, name, 1, "", "first", "", 0, 0, 0, 0, 0, 0, 0),
              nullptr);
    const std::string path = kernel + "\\" + name;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    g_pDadorerFileList->Append(path);
  }
  ProductNotify.SetSink(nullptr);  // the library's own message box
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    CheckOutFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
    RunDialog(dialog, [&](ui::Window& w) {
      CheckOnly(dialog, {"Base.pas"});
      ui::Driver nested;
      nested.Expect(ui::Match::Box("outside the folder it is worked on in").WithCaption("Corvid"),
                    [&](ui::Window& b) {
                      EXPECT_NE(b.MessageText().find(kernel), std::string::npos) << b.MessageText();
                      EXPECT_EQ(b.ButtonTexts(), std::vector<std::string>({"Yes", "No"}));
                      // No is the default: the push button drawn so, with the focus.
                      const LONG style = GetWindowLongA(b.Item(IDNO), GWL_STYLE);
                      EXPECT_EQ(style & 0x0F, BS_DEFPUSHBUTTON);
                      EXPECT_EQ(b.FocusedId(), IDNO);
                      b.Answer(answer);
                    });
      w.Click(IDOK);
      nested.Verify();
    });
    EXPECT_EQ(GetFileAttributesA((kernel + "\\Base.pas").c_str()) != INVALID_FILE_ATTRIBUTES,
              answer == IDYES);
  }
  // The folder is allowed now: no question for the next unit in it.
  CheckOutFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  RunDialog(dialog, [&](ui::Window& w) {
    CheckOnly(dialog, {"Util.pas"});
    w.Click(IDOK);
  });
  EXPECT_EQ(zeztest::ReadWholeFile(kernel + "\\Util.pas"), UnitText("Util"));
}

TEST_F(CheckOutTest, NothingCheckedSaysSo) {
  Add("Unit1.pas");
  List({"Unit1.pas"});
  CheckOutFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  RunDialog(dialog, [&](ui::Window& w) {
    ui::Driver nested;
    nested.ExpectMessageBox("No files selected.", IDOK);
    w.Click(IDOK);
    nested.Verify();
  });
  EXPECT_EQ(dialog.CheckedOutCount, 0);
}

// Bea removes a listed file before Admin presses Check Out: the library's
// error shows, then the continue question; No ends the run.
TEST_F(CheckOutTest, ALibraryErrorShowsItsTextAndAsksWhetherToGoOn) {
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    Fresh();
    ProductNotify.SetStyle(kNotifySilent);
    for (const char* f : {"Data.pas", "Demo.dpr", "Unit1.pas"}) {
      Add(f);
      DeleteFileA((work + "\\" + f).c_str());
    }
    List({"Data.pas", "Demo.dpr", "Unit1.pas"});
    CheckOutFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
    RunDialog(dialog, [&](ui::Window& w) {
      ScmFile* gone = OthersFile("Demo.dpr");
      ASSERT_TRUE(gone->LockForUser(nullptr, gone->DadorerUser(), 0, "", 1));
      gone->RemoveFromDadorer(nullptr, gone->DadorerUser(), 0);
      ui::Driver nested;
      nested.Expect(ui::Match::Box().WithIcon(ui::BoxIcon::Stop),
                    [](ui::Window& b) { b.Answer(IDOK); });
      nested.Expect(ui::Match::Box("Unable to check out \"" + work +
                                   "\\Demo.dpr\"\n\nfrom Dadorer.\n\nDo you want to continue ?")
                        .WithIcon(ui::BoxIcon::Question),
                    [&](ui::Window& b) { b.Answer(answer); });
      w.Click(IDOK);
      nested.Verify();
    });
    ProductNotify.SetStyle(kNotifyInteractive);
    EXPECT_TRUE(zeztest::FileExists(work + "\\Data.pas"));
    EXPECT_FALSE(zeztest::FileExists(work + "\\Demo.dpr"));
    EXPECT_EQ(zeztest::FileExists(work + "\\Unit1.pas"), answer == IDYES);
  }
}

}  // namespace
