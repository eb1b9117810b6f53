// The entry points of the file operations with an IDE host: Check In and
// Check Out hand the changed names to the IDE, the removal offer, and the
// check-in offer when the IDE closes the project.
#include <gtest/gtest.h>

#include "../zezirovo/TestHost.h"
#include "FileOpsFixture.h"
#include "fileops/CheckInFilesDialog.h"
#include "ide/EntryPoints.h"
#include "res/fileops_res.h"
#include "session/DadorerFileList.h"

using namespace fotest;

namespace {

// Calls the four IDE entry points against a TestHost that plays the IDE. A test puts files in the
// project, tells the host what it lists, queues the expected windows on a ui::Driver and only then
// makes the call, since the windows are answered while the call runs. Afterwards it checks the
// driver, the names the host got back, the locks and the return value. The global
// SkipNextRemoveEvent links closing to removal: a close that goes through sets it, and the next
// removal event uses it up without a question.
class EntryPointsTest : public FileOpsTest {
 protected:
  // SkipNextRemoveEvent is a global that the base fixture never resets, so a test that closes the
  // project would otherwise silence the first removal of the next test. Fresh() reaches this
  // override too, so each case of a table also starts with the flag clear.
  void SetUp() override {
    FileOpsTest::SetUp();
    SkipNextRemoveEvent = false;
  }
  // Replaces the host's list instead of adding to it, so a case can call it again to override the
  // files its test listed first.
  void HostLists(const std::vector<std::string>& relatives) {
    host.primary.clear();
    for (const auto& r : relatives)
      host.primary.push_back(work + "\\" + r);
  }
  // The entry point is passed nothing but the host, so the full path of the removed file has to be
  // in eventFile before the call.
  void Removed(const std::string& relative) {
    host.eventFile = work + "\\" + relative;
    CDelRemovedFromDadorer(&host);
  }
  // Fresh() does not renew the host; what it lists and what was handed back carry over from one
  // case of a table to the next.
  TestHost host;
};

TEST_F(EntryPointsTest, CheckInHandsTheUnlockedNamesToTheIde) {
  Add("Unit1.pas")->LockForUser(nullptr, admin, 0, "", 1);
  Add("Unit1.dfm")->LockForUser(nullptr, admin, 0, "", 1);
  WriteText(work + "\\Unit1.pas", UnitText("Unit1", "// edited"));
  HostLists({"Unit1.pas", "Unit1.dfm"});
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_CHECK_IN_FILES), [&](ui::Window& w) {
    // Check In leaves the dialog open, so a second click is needed to close it and let CDelCheckIn
    // return.
    w.Click(IDOK);
    w.Click(IDCANCEL);
  });
  CDelCheckIn(&host);
  driver.Verify();
  // Only the unit was edited, yet the form's name is expected as well: both files were locked by
  // Admin beforehand.
  EXPECT_EQ(host.handedBack, std::vector<std::string>({"Unit1.pas", "Unit1.dfm"}));
  EXPECT_EQ(Holder("Unit1.pas"), "");
}

TEST_F(EntryPointsTest, CheckOutReturnsTheCountAndHandsBackTheLockedNames) {
  Add("Unit1.pas");
  Add("Data.pas");
  // Missing working files are checked when the dialog opens, so the test can press Check Out
  // without selecting anything.
  DeleteFileA((work + "\\Unit1.pas").c_str());
  DeleteFileA((work + "\\Data.pas").c_str());
  HostLists({"Unit1.pas", "Data.pas", "Demo.dpr"});
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_CHECK_OUT_FILES), [&](ui::Window& w) {
    w.Click(IDOK);
    w.Click(IDCANCEL);
  });
  // The host lists three files, but the project lacks Demo.dpr, which adds nothing to the count:
  // 2.
  EXPECT_EQ(CDelCheckOut(&host), 2);
  driver.Verify();
  // The names come back in the sorted order of the dialog, not in the host's order, which had
  // Unit1.pas first.
  EXPECT_EQ(host.handedBack, std::vector<std::string>({"Data.pas", "Unit1.pas"}));
  EXPECT_TRUE(zeztest::FileExists(work + "\\Unit1.pas"));
}

TEST_F(EntryPointsTest, RemovalOfAFileNobodyHoldsLocksThenRemovesIt) {
  // The log has to be on before the removal, or there would be no entries from which to read the
  // order of lock and removal.
  project->SetAuditLogOn(nullptr, admin, 1);
  Add("Forms\\Main.pas");
  ui::Driver driver;
  driver.Expect(ui::Match::Box("Do you wish to remove file \"Main.pas\" from the Source Control "
                               "Dadorer ?")
                    .WithIcon(ui::BoxIcon::Question),
                [](ui::Window& b) { b.Answer(IDYES); });
  driver.Expect(ui::Match::Box("File removed from project").WithIcon(ui::BoxIcon::None),
                [](ui::Window& b) { b.Answer(IDOK); });
  Removed("Forms\\Main.pas");
  driver.Verify();
  project->PollForChanges(nullptr, 0);
  EXPECT_EQ(Held("Forms\\Main.pas"), nullptr);
  // The lock came first: the audit log shows it before the removal.
  std::vector<std::string> actions;
  for (const auto& e : project->AuditLog())
    if (e.entity.find("Main.pas") != std::string::npos)
      actions.push_back(e.action);
  // Guards the index below: with fewer than two entries, size() - 2 would wrap around, as size()
  // is unsigned.
  ASSERT_GE(actions.size(), 2u) << ::testing::PrintToString(actions);
  EXPECT_NE(actions[actions.size() - 2].find("lock"), std::string::npos)
      << ::testing::PrintToString(actions);
  EXPECT_NE(actions.back().find("remove"), std::string::npos) << ::testing::PrintToString(actions);
}

TEST_F(EntryPointsTest, RemovalCasesThatLeaveTheFileInTheProject) {
  struct Case {
    const char* what;
    // skipSet presets SkipNextRemoveEvent, held adds Unit1.pas to the project and bea has Bea lock
    // it. The first case has the file in the project and still expects no box, because the flag
    // swallows the event.
    bool skipSet, held, bea;
    std::vector<std::pair<std::string, int>> boxes;
  } cases[] = {
      {"first removal after a close", true, true, false, {}},
      {"a file the project lacks", false, false, false, {}},
      {"No to the question",
       false,
       true,
       false,
       {{"Do you wish to remove file \"Unit1.pas\"", IDNO}}},
      {"Bea holds it",
       false,
       true,
       true,
       {{"Do you wish to remove file", IDYES},
        {"File \"Unit1.pas\" is locked by another user. Remove failed.\n\nThe lock is held by Bea.",
         IDOK}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    if (c.held)
      Add("Unit1.pas");
    if (c.bea) {
      ScmFile* hers = OthersFile("Unit1.pas");
      ASSERT_TRUE(hers->LockForUser(nullptr, hers->DadorerUser(), 0, "", 1));
    }
    // Has to follow Fresh(), whose SetUp clears the flag.
    SkipNextRemoveEvent = c.skipSet;
    ui::Driver driver;
    for (const auto& [text, answer] : c.boxes)
      driver.ExpectMessageBox(text, answer);
    Removed("Unit1.pas");
    driver.Verify();
    // Holds for every case: a preset flag is used up by this one event, and a clear one stays
    // clear.
    EXPECT_FALSE(SkipNextRemoveEvent);
    if (c.held) {
      project->PollForChanges(nullptr, 0);
      EXPECT_NE(Held("Unit1.pas"), nullptr);
      EXPECT_EQ(Holder("Unit1.pas"), c.bea ? "Bea" : "");
    }
  }
}

// Bea locks Unit1.pas while Admin's removal question waits: the lock the
// removal takes first is refused, the file stays in the project with Bea's
// lock, and Admin is told why.
TEST_F(EntryPointsTest, ALockTakenWhileTheQuestionWaitsLeavesTheFileInTheProject) {
  Add("Unit1.pas");
  ui::Driver driver;
  // Bea locks the file inside the handler, so her lock appears after the question is already up.
  // The refusal then reads "not checked out to you", unlike the "locked by another user" of a lock
  // that was there from the start.
  driver.Expect(ui::Match::Box("Do you wish to remove file \"Unit1.pas\""), [&](ui::Window& b) {
    ScmFile* hers = OthersFile("Unit1.pas");
    ASSERT_TRUE(hers->LockForUser(nullptr, hers->DadorerUser(), 0, "", 1));
    b.Answer(IDYES);
  });
  driver.ExpectMessageBox(
      "File \"Unit1.pas\" is not checked out to you. Remove failed.\n\nThe lock is held by Bea.",
      IDOK);
  Removed("Unit1.pas");
  driver.Verify();
  project->PollForChanges(nullptr, 0);
  EXPECT_NE(Held("Unit1.pas"), nullptr);
  EXPECT_EQ(Holder("Unit1.pas"), "Bea");
}

TEST_F(EntryPointsTest, ClosingWithoutAProjectStillIgnoresTheNextRemoval) {
  g_pSession->Close();
  EXPECT_EQ(CDelDadorerClosing(&host), 0);
  EXPECT_TRUE(SkipNextRemoveEvent);
  // Without an open project the host is not even asked for its files, yet the flag is set as after
  // any other close.
  EXPECT_EQ(host.CountOf("PrimaryFileCount"), 0);
}

TEST_F(EntryPointsTest, ClosingAsksOnlyWhenSomethingNeedsCheckingIn) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int answer;  // 0: no question
    int result;
    bool stillOpen;
  } cases[] = {
      {"everything known and unchanged", [] {}, 0, 0, false},
      {"a changed unit, Cancel", [this] { WriteText(work + "\\Unit1.pas", "changed"); }, IDCANCEL,
       -1, true},
      {"a changed unit, No", [this] { WriteText(work + "\\Unit1.pas", "changed"); }, IDNO, 0,
       false},
      {"a new file",
       [this] {
         HostLists({"Unit1.pas", "Data.pas"});
       },
       IDNO, 0, false},
      {"a new file the exclude list names",
       [this] {
         root->SetUseExcludeList(nullptr, admin, 1);
         root->SetExcludeList(nullptr, admin, "*.pas");
         HostLists({"Unit1.pas", "Data.pas"});
       },
       0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Add("Unit1.pas");
    HostLists({"Gone.pas", "Unit1.pas"});
    c.arrange();
    ui::Driver driver;
    if (c.answer) {
      driver.Expect(
          ui::Match::Box("Do you want to check in files now ?").WithIcon(ui::BoxIcon::Question),
          [&](ui::Window& b) {
            EXPECT_EQ(b.ButtonIds(), std::vector<int>({IDYES, IDNO, IDCANCEL}));
            b.Answer(c.answer);
          });
    }
    EXPECT_EQ(CDelDadorerClosing(&host), c.result);
    driver.Verify();
    EXPECT_EQ(g_pSession->IsOpen(), c.stillOpen);
    EXPECT_EQ(SkipNextRemoveEvent, !c.stillOpen);
    // A file missing on disk was dropped from the project file list.
    if (c.stillOpen) {
      EXPECT_EQ(g_pDadorerFileList->Find(work + "\\Gone.pas"), nullptr);
    }
    SkipNextRemoveEvent = false;
  }
}

TEST_F(EntryPointsTest, YesToTheOfferChecksInThenCloses) {
  Add("Unit1.pas");
  WriteText(work + "\\Unit1.pas", UnitText("Unit1", "// at close"));
  HostLists({"Unit1.pas"});
  ui::Driver driver;
  driver.ExpectMessageBox("Do you want to check in files now ?", IDYES);
  driver.Expect(ui::Match::Template(IDD_CHECK_IN_FILES), [&](ui::Window& w) {
    w.Click(IDOK);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(CDelDadorerClosing(&host), 0);
  driver.Verify();
  EXPECT_FALSE(g_pSession->IsOpen());
  // The session is closed by now, so the result is read through a second project object opened
  // from the project file.
  ScmDadorer again(nullptr, folder + "\\Demo.cvp");
  ScmFile* f = again.RootSubproject()->FindFile(work + "\\Unit1.pas", 0);
  ASSERT_NE(f, nullptr);
  // Revision 1 comes from Add, revision 2 from the check-in made while closing.
  EXPECT_EQ(f->RevisionCount(), 2);
}

}  // namespace

namespace {

// No project open and no binding: Check In and Check Out lead straight to
// choosing a project file; cancelling it shows no file dialog and leaves the
// library without a project.
TEST_F(EntryPointsTest, WithoutAProjectTheCommandsAskForAProjectFileFirst) {
  g_pSession->Close();
  host.projectFile = folder + "\\Unbound\\Demo.dpr";
  HostLists({"Unit1.pas"});
  // There is no Fresh() between the two commands: the second relies on the first having left the
  // session closed, which the check at the end of the loop confirms.
  for (int command = 0; command < 2; ++command) {
    SCOPED_TRACE(command == 0 ? "Check In" : "Check Out");
    ui::Driver driver;
    bool asked = false;
    driver.Expect(ui::Match::Caption("Select a Corvid Dadorer file for "), [&](ui::Window& w) {
      asked = true;
      w.Close(IDCANCEL);
    });
    if (command == 0)
      CDelCheckIn(&host);
    else
      EXPECT_EQ(CDelCheckOut(&host), 0);
    driver.Verify();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(g_pSession->IsOpen());
    EXPECT_TRUE(host.handedBack.empty());
  }
}

}  // namespace
