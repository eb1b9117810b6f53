// The Check In Files dialog on a real project: what it lists and pre-checks,
// adding files the project lacks through the Yes to All question, the
// unlock after check-in with the form of a unit, and a library error on one
// file of several.
#include <gtest/gtest.h>

#include "FileOpsFixture.h"
#include "fileops/CheckInFilesDialog.h"
#include "res/fileops_res.h"
#include "session/DadorerFileList.h"

using namespace fotest;

namespace {

class CheckInTest : public FileOpsTest {
 protected:
  // Runs the dialog; `act` works on it while it is open, then Done closes it.
  void RunDialog(CheckInFilesDialog& dialog, const std::function<void(ui::Window&)>& act) {
    ui::Driver driver;
    driver.Expect(ui::Match::Template(IDD_CHECK_IN_FILES), [&](ui::Window& w) {
      act(w);
      if (w.IsOpen())
        w.Click(IDCANCEL);
    });
    dialog.Run();
    driver.Verify();
  }
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const auto& e : *g_pDadorerFileList)
      out.push_back(e->path);
    return out;
  }
};

TEST_F(CheckInTest, ListsExistingFilesNotExcludedAndPreChecksNewAndChangedOnes) {
  Add("Unit1.pas");
  Add("Unit1.dfm");
  Add("Data.pas");
  root->SetUseExcludeList(nullptr, admin, 1);
  root->SetExcludeList(nullptr, admin, "*.dcu;*.~pas");
  WriteText(work + "\\Unit1.dcu", "compiled");
  WriteText(work + "\\Data.pas", UnitText("Data", "// changed"));
  List({"Demo.dpr", "Unit1.pas", "Unit1.dfm", "Missing.pas", "Data.pas", "Unit1.dcu"});

  CheckInFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  RunDialog(dialog, [&](ui::Window& w) {
    dlgtest::Shot(w, "check-in-files");
    EXPECT_EQ(w.Caption(), "Check In Files");
    // Sorted by name; the project lacks Demo.dpr, Data.pas was changed.
    EXPECT_EQ(w.Items(IDC_CHECKIN_FILES),
              std::vector<std::string>({"Data.pas", "Demo.dpr", "Unit1.dfm", "Unit1.pas"}));
    EXPECT_EQ(Checks(dialog), std::vector<int>({1, 1, 0, 0}));
    EXPECT_EQ(w.DefaultButton(), IDOK);
    EXPECT_EQ(w.ButtonTexts(), std::vector<std::string>({"Select All", "Unselect All", "Check In",
                                                         "Lock", "Unlock", "Done"}));
    w.Click(IDC_CHECKIN_UNSELECT);
    EXPECT_EQ(Checks(dialog), std::vector<int>({0, 0, 0, 0}));
    w.Click(IDC_CHECKIN_SELECT_ALL);
    EXPECT_EQ(Checks(dialog), std::vector<int>({1, 1, 1, 1}));
  });
  // The missing and the excluded file are gone from the project file list.
  EXPECT_EQ(Paths(), std::vector<std::string>({work + "\\Demo.dpr", work + "\\Unit1.pas",
                                               work + "\\Unit1.dfm", work + "\\Data.pas"}));
}

TEST_F(CheckInTest, NothingOnDiskSaysSoAndClosesWithAnEmptyList) {
  List({"Gone1.pas", "Gone2.pas"});
  CheckInFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  ui::Driver driver;
  driver.Expect(
      ui::Match::Box("No files to check in").WithCaption(kAppTitle).WithIcon(ui::BoxIcon::None),
      [](ui::Window& w) { w.Answer(IDOK); });
  EXPECT_EQ(dialog.Run(), IDOK);
  driver.Verify();
  EXPECT_TRUE(g_pDadorerFileList->IsEmpty());
}

TEST_F(CheckInTest, YesToAllAddsEveryNewFileNowAndInLaterPresses) {
  List({"Demo.dpr", "Unit1.pas", "Unit1.dfm", "Forms\\Main.pas"});
  CheckInFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  RunDialog(dialog, [&](ui::Window& w) {
    EXPECT_EQ(Checks(dialog), std::vector<int>({1, 1, 1, 1}));
    w.Type(IDC_CHECKIN_COMMENT, "first import");
    ui::Driver nested;
    int asked = 0;
    nested.Expect(ui::Match::Template(IDD_YES_TO_ALL_PROMPT), [&](ui::Window& q) {
      ++asked;
      dlgtest::Shot(q, "check-in-add-question");
      // Demo.dpr comes first in the list's order.
      EXPECT_EQ(q.Text(IDC_PROMPT_TEXT),
                "Unable to Find File ''" + work +
                    "\\Demo.dpr'' ... in Dadorer.\nDo you want to Add File ?");
      q.Click(IDC_YES_TO_ALL);
    });
    w.Click(IDOK);
    nested.Verify();
    EXPECT_EQ(asked, 1);
    // All four are in the project now; the list is rebuilt, nothing checked.
    EXPECT_EQ(Checks(dialog), std::vector<int>({0, 0, 0, 0}));

    // A file the IDE adds later goes in without a question too.
    WriteText(work + "\\Unit2.pas", UnitText("Unit2"));
    g_pDadorerFileList->Append(work + "\\Unit2.pas");
    dialog.FillCheckInList();
    CheckOnly(dialog, {"Unit2.pas"});
    w.Click(IDOK);
  });
  EXPECT_TRUE(dialog.YesToAllChosen);
  for (const char* f : {"Demo.dpr", "Unit1.pas", "Unit1.dfm", "Forms\\Main.pas", "Unit2.pas"}) {
    ScmFile* file = Held(f);
    ASSERT_NE(file, nullptr) << f;
    EXPECT_EQ(file->Revisions().at(0).comment, "first import") << f;
    EXPECT_EQ(file->LockHolderName(), "") << f;
  }
  // Forms had no subproject: one was made under the root for its folder.
  ScmSubproject* forms = project->FindSubprojectByWorkingDir(work + "\\Forms");
  ASSERT_NE(forms, nullptr);
  EXPECT_EQ(forms->EntityName(), "Forms");
  EXPECT_EQ(forms->Parent(), root);
  // Nothing was unlocked, so nothing goes back to the IDE.
  EXPECT_TRUE(dialog.HandBackList.empty());
}

// A file removed from the project and checked in again with Yes to All is
// that file back: its older revisions stay, the new one comes next.
TEST_F(CheckInTest, YesToAllBringsARemovedFileBackWithItsHistory) {
  project->SetAuditLogOn(nullptr, admin, 1);
  ScmFile* unit = Add("Unit1.pas");
  ASSERT_NE(unit, nullptr);
  WriteText(work + "\\Unit1.pas", UnitText("Unit1", "// second"));
  ASSERT_EQ(unit->CheckInFile(nullptr, admin, 2, 0, 0, 0, 1, 0, "second", "", "", 0,
                              ScmDateTime::Unset()),
            1);
  ASSERT_EQ(unit->RemoveFromDadorer(nullptr, admin, 0), 1);
  WriteText(work + "\\Unit1.pas", UnitText("Unit1", "// back"));
  List({"Unit1.pas", "Demo.dpr"});
  CheckInFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  RunDialog(dialog, [&](ui::Window& w) {
    EXPECT_EQ(Checks(dialog), std::vector<int>({1, 1})) << "the project lacks both";
    w.Type(IDC_CHECKIN_COMMENT, "back again");
    ui::Driver nested;
    nested.Expect(ui::Match::Template(IDD_YES_TO_ALL_PROMPT),
                  [&](ui::Window& q) { q.Click(IDC_YES_TO_ALL); });
    w.Click(IDOK);
    nested.Verify();
  });
  ScmFile* back = Held("Unit1.pas");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Id(), unit->Id());
  auto revs = back->Revisions();
  ASSERT_EQ(revs.size(), 3u);
  EXPECT_EQ(back->TipRevisionNumber(), 3);
  for (const auto& r : revs)
    EXPECT_EQ(r.comment, r.number == 1   ? "first"
                         : r.number == 2 ? "second"
                                         : "back again")
        << r.number;
  EXPECT_EQ(back->RevisionContent(2), UnitText("Unit1", "// second"));
  auto audit = project->AuditLog(2);
  ASSERT_EQ(audit.size(), 2u);
  bool restored = false;
  for (const auto& e : audit)
    restored = restored || (e.action == "restore file" && e.entity == "Unit1.pas");
  EXPECT_TRUE(restored);
  ASSERT_NE(Held("Demo.dpr"), nullptr);
  EXPECT_EQ(Held("Demo.dpr")->TipRevisionNumber(), 1);
}

TEST_F(CheckInTest, EachAnswerToTheAddQuestion) {
  struct Case {
    const char* answer;
    int button;
    std::vector<bool> added;  // Data.pas, Demo.dpr, Unit1.pas
    int questions;
  } cases[] = {
      {"Yes each time", IDYES, {true, true, true}, 3},
      {"No each time", IDNO, {false, false, false}, 3},
      // Cancel at the first question: the rest is not looked at.
      {"Cancel", IDCANCEL, {false, false, false}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Fresh();
    List({"Data.pas", "Demo.dpr", "Unit1.pas"});
    CheckInFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
    int asked = 0;
    RunDialog(dialog, [&](ui::Window& w) {
      ui::Driver nested;
      nested.Allow(ui::Match::Template(IDD_YES_TO_ALL_PROMPT), [&](ui::Window& q) {
        ++asked;
        q.Click(c.button);
      });
      w.Click(IDOK);
    });
    EXPECT_EQ(asked, c.questions);
    const char* names[] = {"Data.pas", "Demo.dpr", "Unit1.pas"};
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Held(names[i]) != nullptr, c.added[i]) << names[i];
    EXPECT_FALSE(dialog.YesToAllChosen);
  }
}

TEST_F(CheckInTest, CancelAtTheSecondOfThreeLeavesTheFirstDoneAndTheThirdUntouched) {
  List({"Data.pas", "Demo.dpr", "Unit1.pas"});
  CheckInFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  RunDialog(dialog, [&](ui::Window& w) {
    ui::Driver nested;
    int n = 0;
    nested.Allow(ui::Match::Template(IDD_YES_TO_ALL_PROMPT),
                 [&](ui::Window& q) { q.Click(++n == 1 ? IDYES : IDCANCEL); });
    w.Click(IDOK);
    EXPECT_EQ(n, 2);
  });
  EXPECT_NE(Held("Data.pas"), nullptr);
  EXPECT_EQ(Held("Demo.dpr"), nullptr);
  EXPECT_EQ(Held("Unit1.pas"), nullptr);
}

TEST_F(CheckInTest, UnlockAfterCheckInTakesTheFormAlongUnlessItNeedsCheckingIn) {
  struct Case {
    const char* what;
    bool keepLocked;
    bool formChanged;
    std::string unitHolder, formHolder;
    std::vector<std::string> handedBack;
  } cases[] = {
      {"unit and form unlocked", false, false, "", "", {"Unit1.pas", "Unit1.dfm"}},
      {"a changed form keeps its lock", false, true, "", "Admin", {"Unit1.pas"}},
      {"Keep file(s) locked", true, false, "Admin", "Admin", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Add("Unit1.pas")->LockForUser(nullptr, admin, 0, "", 1);
    Add("Unit1.dfm")->LockForUser(nullptr, admin, 0, "", 1);
    WriteText(work + "\\Unit1.pas", UnitText("Unit1", "// edited"));
    if (c.formChanged)
      WriteText(work + "\\Unit1.dfm", FormText("Form1", "Edited"));
    List({"Unit1.pas", "Unit1.dfm"});
    CheckInFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
    RunDialog(dialog, [&](ui::Window& w) {
      EXPECT_FALSE(w.Checked(IDC_CHECKIN_KEEP_LOCKED));
      w.Check(IDC_CHECKIN_KEEP_LOCKED, c.keepLocked);
      CheckOnly(dialog, {"Unit1.pas"});
      w.Type(IDC_CHECKIN_COMMENT, "edited");
      w.Click(IDOK);
    });
    EXPECT_EQ(Held("Unit1.pas")->RevisionCount(), 2);
    EXPECT_EQ(Held("Unit1.pas")->Revisions().back().comment, "edited");
    EXPECT_EQ(Holder("Unit1.pas"), c.unitHolder);
    EXPECT_EQ(Holder("Unit1.dfm"), c.formHolder);
    EXPECT_EQ(HandBack(dialog), c.handedBack);
  }
}

TEST_F(CheckInTest, NothingCheckedSaysSoAndChangesNothing) {
  Add("Unit1.pas");
  List({"Unit1.pas"});
  CheckInFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  RunDialog(dialog, [&](ui::Window& w) {
    EXPECT_EQ(Checks(dialog), std::vector<int>({0}));
    ui::Driver nested;
    nested.Expect(ui::Match::Box("No files selected.").WithIcon(ui::BoxIcon::Exclamation),
                  [](ui::Window& b) { b.Answer(IDOK); });
    w.Click(IDOK);
    nested.Verify();
  });
  EXPECT_EQ(Held("Unit1.pas")->RevisionCount(), 1);
}

// Bea holds Demo.dpr: its check-in is refused by the library. The refusal
// shows once, then the continue question; the file before stays checked in and
// the file after is done only on Yes.
TEST_F(CheckInTest, ALibraryErrorShowsItsTextAndAsksWhetherToGoOn) {
  struct Case {
    int answer;
    bool libraryShowsIt;  // else the dialog shows it in a stop box
  } cases[] = {{IDYES, true}, {IDNO, false}};
  for (const Case& c : cases) {
    int answer = c.answer;
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    Fresh();
    if (!c.libraryShowsIt)
      ProductNotify.SetStyle(kNotifySilent);
    for (const char* f : {"Unit1.pas", "Data.pas", "Demo.dpr"}) {
      Add(f);
      WriteText(work + "\\" + f, std::string("changed ") + f);
    }
    ScmFile* held = OthersFile("Demo.dpr");
    ASSERT_TRUE(held->LockForUser(nullptr, held->DadorerUser(), 0, "", 1));
    List({"Unit1.pas", "Data.pas", "Demo.dpr"});
    CheckInFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
    RunDialog(dialog, [&](ui::Window& w) {
      // Sorted: Data.pas, Demo.dpr, Unit1.pas; Demo.dpr fails.
      EXPECT_EQ(Checks(dialog), std::vector<int>({1, 1, 1}));
      ui::Driver nested;
      if (!c.libraryShowsIt)
        nested.Expect(ui::Match::Box("Bea").WithIcon(ui::BoxIcon::Stop),
                      [&](ui::Window& b) { b.Answer(IDOK); });
      nested.Expect(ui::Match::Box("Unable to check file \"" + work +
                                   "\\Demo.dpr\" \n\ninto project. \n\nDo you want to continue ?")
                        .WithIcon(ui::BoxIcon::Question),
                    [&](ui::Window& b) { b.Answer(answer); });
      w.Click(IDOK);
      nested.Verify();
    });
    // The library showed its refusal (through its notification object,
    // here the test's sink) and marked it reported: no second stop box.
    ProductNotify.SetStyle(kNotifyInteractive);
    if (c.libraryShowsIt) {
      ASSERT_EQ(sink.errors.size(), 1u);
      EXPECT_NE(sink.errors[0].find("Bea"), std::string::npos) << sink.errors[0];
    }
    EXPECT_EQ(Held("Data.pas")->RevisionCount(), 2);
    EXPECT_EQ(Held("Demo.dpr")->RevisionCount(), 1);
    EXPECT_EQ(Holder("Demo.dpr"), "Bea");
    EXPECT_EQ(Held("Unit1.pas")->RevisionCount(), answer == IDYES ? 2 : 1);
  }
}

}  // namespace

namespace {

// While the add question for the second file waits, the first file's add is
// in the project already and the project is not held: another user can
// write to it at once.
TEST_F(CheckInTest, APressIsCommittedBeforeAnyQuestionWaits) {
  Add("Unit1.dfm");
  List({"Data.pas", "Demo.dpr", "Unit1.dfm"});
  WriteText(work + "\\Unit1.dfm", FormText("Form1", "changed"));
  CheckInFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
  RunDialog(dialog, [&](ui::Window& w) {
    ui::Driver nested;
    int n = 0;
    nested.Allow(ui::Match::Template(IDD_YES_TO_ALL_PROMPT), [&](ui::Window& q) {
      if (++n == 2) {
        EXPECT_NE(q.Text(IDC_PROMPT_TEXT).find("Demo.dpr"), std::string::npos);
        ScmFile* first = OthersFile("Data.pas");
        ASSERT_NE(first, nullptr) << "the first add is not committed while the question waits";
        DWORD start = GetTickCount();
        EXPECT_TRUE(first->LockForUser(nullptr, first->DadorerUser(), 0, "", 1));
        EXPECT_LT(GetTickCount() - start, 1000u) << "Bea waited for the project";
      }
      q.Click(IDYES);
    });
    w.Click(IDOK);
    EXPECT_EQ(n, 2);
  });
  EXPECT_EQ(Holder("Data.pas"), "Bea");
  EXPECT_NE(Held("Demo.dpr"), nullptr);
  EXPECT_EQ(Held("Unit1.dfm")->RevisionCount(), 2);
}

}  // namespace

namespace {

// Bea checked Data.pas in since Admin's working file was made: Admin's Check
// In shows the library's question first, outside the change set, and No
// leaves both her revision and his file as they are. In the library's own
// box No is the default button: Enter checks nothing in.
TEST_F(CheckInTest, ACheckInOverAnotherUsersNewerRevisionAsksFirst) {
  const int kEnter = 0;
  for (int answer : {int(kScmAnswerNo), int(kScmAnswerYes), kEnter}) {
    SCOPED_TRACE(answer == kScmAnswerYes ? "Yes" : answer == kScmAnswerNo ? "No" : "Enter");
    Fresh();
    Add("Data.pas");
    {
      std::string elsewhere = folder + "\\Bea";
      CreateDirectoryA(elsewhere.c_str(), nullptr);
      WriteText(elsewhere + "\\Data.pas", UnitText("Data", "// Bea"));
      RecordingSink yes;
      yes.answer = kScmAnswerYes;
      ScmNotify agree("Bea", kNotifyInteractive);
      agree.SetSink(&yes);
      ScmFile* hers = OthersFile("Data.pas");
      ASSERT_TRUE(hers->ConfirmCheckInBase(&agree));
      ASSERT_TRUE(hers->CheckInFile(&agree, hers->DadorerUser(), 2, 0, 0, 0, 0, 0, "Bea's", "",
                                    elsewhere + "\\Data.pas", 0, ScmDateTime::Unset()));
    }
    project->PollForChanges(nullptr, 0);
    WriteText(work + "\\Data.pas", UnitText("Data", "// Admin"));
    sink.answer = answer;
    if (answer == kEnter)
      ProductNotify.SetSink(nullptr);  // the library's own message box
    List({"Data.pas"});
    CheckInFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
    RunDialog(dialog, [&](ui::Window& w) {
      CheckOnly(dialog, {"Data.pas"});
      ui::Driver nested;
      if (answer == kEnter)
        nested.Expect(ui::Match::Box("was checked in by others since revision 1")
                          .WithCaption("Corvid")
                          .WithIcon(ui::BoxIcon::Question),
                      [&](ui::Window& b) {
                        EXPECT_NE(b.MessageText().find("Check it in anyway?"), std::string::npos);
                        EXPECT_EQ(b.DefaultButton(), IDNO);
                        b.PressEnter();
                      });
      w.Click(IDOK);
      nested.Verify();
    });
    if (answer != kEnter) {
      ASSERT_EQ(sink.questions.size(), 1u) << ::testing::PrintToString(sink.questions);
      EXPECT_NE(sink.questions[0].find("Bea"), std::string::npos) << sink.questions[0];
      EXPECT_TRUE(sink.errors.empty());
    }
    EXPECT_EQ(Held("Data.pas")->RevisionCount(), answer == kScmAnswerYes ? 3 : 2);
  }
}

}  // namespace
