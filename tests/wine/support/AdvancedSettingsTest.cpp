// The Advanced Dadorer Settings sheet through the dialog driver: every
// control loads from DadorerSettings and stores back on OK; Cancel stores
// nothing; the version-count rules; the Browse buttons; the exclude list.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SupportFixture.h"
#include "TestSupport.h"
#include "UiDriver.h"
#include "properties/ScmDadorerPS.h"
#include "res/properties_res.h"

namespace {

// Edits a DadorerSettings record through the real property sheet, then compares the record with
// what the sheet should have stored. Run shows the sheet modally and lets the test body act on it
// through the driver while EditSettings is still waiting; the record is checked after that call
// returns. Within the body, Show changes pages and ExpectRefusal handles an OK that is turned
// down. Same and Unusual serve the tests that compare whole records. The two constants are ids of
// controls in the sheet's frame and in the Browse window.
constexpr int kApplyButton = 0x3021;
constexpr int kFileNameField = 1148;

// Compares field by field. A field added to DadorerSettings has to be added here as well, or the
// tests that expect an unchanged record will not notice a change in it.
bool Same(const DadorerSettings& a, const DadorerSettings& b) {
  return a.m_bBuildSubprojectsFirst == b.m_bBuildSubprojectsFirst &&
         a.m_bTestSubprojectsFirst == b.m_bTestSubprojectsFirst &&
         a.m_strBuildCommand == b.m_strBuildCommand && a.m_strTestCommand == b.m_strTestCommand &&
         a.m_strDescription == b.m_strDescription && a.m_bUseExcludeList == b.m_bUseExcludeList &&
         a.m_strExcludeList == b.m_strExcludeList && a.m_nMaxASCIIDepth == b.m_nMaxASCIIDepth &&
         a.m_nMaxBinaryDepth == b.m_nMaxBinaryDepth && a.m_bUseMail == b.m_bUseMail &&
         a.m_bWorkingFileTimeStampAtCheckOut == b.m_bWorkingFileTimeStampAtCheckOut &&
         a.m_bUseCompression == b.m_bUseCompression &&
         a.m_bUseKeywordExpansion == b.m_bUseKeywordExpansion;
}

// A record with every field away from its value at construction.
DadorerSettings Unusual() {
  DadorerSettings s;
  s.m_bBuildSubprojectsFirst = 1;
  s.m_bTestSubprojectsFirst = 1;
  s.m_strBuildCommand = "C:\\tools\\make.exe all";
  s.m_strTestCommand = "C:\\tools\\runtests.exe";
  s.m_strDescription = "Line one\r\nLine two";
  s.m_bUseExcludeList = 1;
  s.m_strExcludeList = "*.dcu;*.~pas";
  // One count of each kind: 25 loads as Limited with the number shown, and 0 loads as Maximum with
  // the count field disabled.
  s.m_nMaxASCIIDepth = 25;
  s.m_nMaxBinaryDepth = 0;
  s.m_bUseMail = 1;
  s.m_bWorkingFileTimeStampAtCheckOut = 1;
  s.m_bUseCompression = 0;
  s.m_bUseKeywordExpansion = 1;
  return s;
}

// The values are the page positions handed to SelectPage, so they must follow the order of the
// tabs in the sheet.
enum Page { kDefaults = 0, kCommands = 1, kExclude = 2, kDescription = 3 };

class AdvancedSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { suptest::UseTestResources(); }
  // The expectation is armed before EditSettings, because that call does not return until the
  // sheet closes. For the same reason each act has to end by clicking OK or Cancel. Every run
  // builds a new sheet, so only the record carries over from one run to the next.
  INT_PTR Run(DadorerSettings& settings, bool pvcs,
              const std::function<void(ui::Driver&, ui::Window&)>& act) {
    ScmDadorerPS sheet(IDS_ADVANCED_DADORER_SETTINGS, nullptr);
    ui::Driver driver;
    driver.Expect(ui::Match::Caption("Advanced Dadorer Settings"),
                  [&](ui::Window& w) { act(driver, w); });
    INT_PTR result = sheet.EditSettings(&settings, pvcs);
    driver.Verify();
    return result;
  }
  // The page is fetched after the switch, so the returned window is the newly selected one.
  static ui::Window Show(ui::Window& sheet, Page page) {
    sheet.SelectPage(page);
    return sheet.CurrentPage();
  }
  // Clicks OK and expects the sheet to refuse. The box must be expected before the click, since it
  // opens while the click is being handled. Afterwards the sheet is still open with the focus on
  // the field at fault, so the caller can correct the value and try again.
  static void ExpectRefusal(ui::Driver& driver, ui::Window& sheet, const std::string& message,
                            int focusId) {
    bool shown = false;
    driver.Expect(ui::Match::Box(message).WithIcon(ui::BoxIcon::Exclamation), [&](ui::Window& box) {
      shown = true;
      box.Answer(IDOK);
    });
    sheet.Click(IDOK);
    EXPECT_TRUE(shown) << message;
    EXPECT_TRUE(sheet.IsOpen());
    EXPECT_EQ(sheet.CurrentPage().FocusedId(), focusId) << message;
  }
};

TEST_F(AdvancedSettingsTest, TheRecordAsConstructed) {
  DadorerSettings settings;
  INT_PTR result = Run(settings, false, [&](ui::Driver&, ui::Window& sheet) {
    EXPECT_EQ(sheet.PageCount(), 4);
    EXPECT_FALSE(sheet.Visible(kApplyButton));
    EXPECT_LE(dlgtest::OffCentre(sheet.Handle()), 4);
    ui::Window page = sheet.CurrentPage();
    dlgtest::Shot(sheet, "settings-defaults");
    EXPECT_EQ(page.Caption(), "Defaults");
    EXPECT_TRUE(page.Checked(IDC_DEFAULTS_DELTA_MAXIMUM));
    EXPECT_EQ(page.Text(IDC_DEFAULTS_DELTA_COUNT), "0");
    EXPECT_FALSE(page.Enabled(IDC_DEFAULTS_DELTA_COUNT));
    EXPECT_TRUE(page.Checked(IDC_DEFAULTS_OMEGA_LIMITED));
    EXPECT_EQ(page.Text(IDC_DEFAULTS_OMEGA_COUNT), "10");
    EXPECT_TRUE(page.Enabled(IDC_DEFAULTS_OMEGA_COUNT));
    EXPECT_TRUE(page.Checked(IDC_DEFAULTS_COMPRESSION));
    for (int id : {IDC_DEFAULTS_TIME_STAMP, IDC_DEFAULTS_USE_MAIL, IDC_DEFAULTS_KEYWORDS})
      EXPECT_FALSE(page.Checked(id)) << id;
    EXPECT_EQ(SendMessageA(page.Item(IDC_DEFAULTS_DELTA_COUNT), EM_GETLIMITTEXT, 0, 0), 5);
    ui::Window commands = Show(sheet, kCommands);
    dlgtest::Shot(sheet, "settings-commands");
    EXPECT_EQ(commands.Caption(), "Commands");
    EXPECT_FALSE(commands.Visible(IDC_COMMAND_BUILD_FIRST));
    EXPECT_FALSE(commands.Enabled(IDC_COMMAND_TEST_FIRST));
    EXPECT_EQ(SendMessageA(commands.Item(IDC_COMMAND_BUILD), EM_GETLIMITTEXT, 0, 0), 1024);
    ui::Window exclude = Show(sheet, kExclude);
    dlgtest::Shot(sheet, "settings-exclude");
    EXPECT_FALSE(exclude.Checked(IDC_EXCLUDE_USE));
    EXPECT_FALSE(exclude.Enabled(IDC_EXCLUDE_LIST));
    EXPECT_FALSE(exclude.Enabled(IDC_EXCLUDE_LABEL));
    EXPECT_EQ(SendMessageA(exclude.Item(IDC_EXCLUDE_LIST), EM_GETLIMITTEXT, 0, 0), 2048);
    // The page says which folders the list covers.
    EXPECT_TRUE(exclude.Visible(IDC_EXCLUDE_COVERS));
    EXPECT_EQ(exclude.Text(IDC_EXCLUDE_COVERS),
              "The list covers this subproject's folder and every folder below it whose "
              "subproject has no list of its own; for a new project, the working folder and all "
              "its subfolders.");
    ui::Window description = Show(sheet, kDescription);
    dlgtest::Shot(sheet, "settings-description");
    EXPECT_EQ(SendMessageA(description.Item(IDC_DESCRIPTION_TEXT), EM_GETLIMITTEXT, 0, 0), 255);
    sheet.Click(IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(Same(settings, DadorerSettings()));
}

TEST_F(AdvancedSettingsTest, EveryControlLoadsAndStoresBackOnOK) {
  DadorerSettings settings = Unusual();
  INT_PTR result = Run(settings, false, [&](ui::Driver&, ui::Window& sheet) {
    ui::Window page = sheet.CurrentPage();
    EXPECT_TRUE(page.Checked(IDC_DEFAULTS_DELTA_LIMITED));
    EXPECT_EQ(page.Text(IDC_DEFAULTS_DELTA_COUNT), "25");
    EXPECT_TRUE(page.Checked(IDC_DEFAULTS_OMEGA_MAXIMUM));
    EXPECT_FALSE(page.Enabled(IDC_DEFAULTS_OMEGA_COUNT));
    EXPECT_TRUE(page.Checked(IDC_DEFAULTS_TIME_STAMP));
    EXPECT_TRUE(page.Checked(IDC_DEFAULTS_USE_MAIL));
    EXPECT_TRUE(page.Checked(IDC_DEFAULTS_KEYWORDS));
    EXPECT_FALSE(page.Checked(IDC_DEFAULTS_COMPRESSION));
    page.Type(IDC_DEFAULTS_DELTA_COUNT, "300");
    // Going from Maximum to Limited replaces the 0 with 1, the smallest count that OK accepts.
    page.Click(IDC_DEFAULTS_OMEGA_LIMITED);
    EXPECT_EQ(page.Text(IDC_DEFAULTS_OMEGA_COUNT), "1");
    page.Type(IDC_DEFAULTS_OMEGA_COUNT, "7");
    // One click flips each box. Three go from on to off and compression goes from off to on, so
    // both directions are stored.
    for (int id : {IDC_DEFAULTS_TIME_STAMP, IDC_DEFAULTS_USE_MAIL, IDC_DEFAULTS_KEYWORDS,
                   IDC_DEFAULTS_COMPRESSION})
      page.Click(id);

    ui::Window commands = Show(sheet, kCommands);
    EXPECT_EQ(commands.Text(IDC_COMMAND_BUILD), "C:\\tools\\make.exe all");
    EXPECT_EQ(commands.Text(IDC_COMMAND_TEST), "C:\\tools\\runtests.exe");
    EXPECT_TRUE(commands.Checked(IDC_COMMAND_BUILD_FIRST));
    EXPECT_TRUE(commands.Checked(IDC_COMMAND_TEST_FIRST));
    commands.Type(IDC_COMMAND_BUILD, "build.bat");
    commands.Type(IDC_COMMAND_TEST, "test.bat");

    ui::Window exclude = Show(sheet, kExclude);
    EXPECT_TRUE(exclude.Checked(IDC_EXCLUDE_USE));
    EXPECT_TRUE(exclude.Enabled(IDC_EXCLUDE_LIST));
    EXPECT_EQ(exclude.Text(IDC_EXCLUDE_LIST), "*.dcu;*.~pas");
    exclude.Type(IDC_EXCLUDE_LIST, "*.bak");
    // The list is typed before the box is cleared, because clearing it disables the edit.
    exclude.Check(IDC_EXCLUDE_USE, false);
    EXPECT_FALSE(exclude.Enabled(IDC_EXCLUDE_LIST));  // disabled, the text kept
    EXPECT_EQ(exclude.Text(IDC_EXCLUDE_LIST), "*.bak");

    ui::Window description = Show(sheet, kDescription);
    EXPECT_EQ(description.Text(IDC_DESCRIPTION_TEXT), "Line one\r\nLine two");
    description.Type(IDC_DESCRIPTION_TEXT, "New text");
    sheet.Click(IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(settings.m_nMaxASCIIDepth, 300u);
  EXPECT_EQ(settings.m_nMaxBinaryDepth, 7u);
  EXPECT_EQ(settings.m_bWorkingFileTimeStampAtCheckOut, 0);
  EXPECT_EQ(settings.m_bUseMail, 0);
  EXPECT_EQ(settings.m_bUseKeywordExpansion, 0);
  EXPECT_EQ(settings.m_bUseCompression, 1);
  EXPECT_EQ(settings.m_strBuildCommand, "build.bat");
  EXPECT_EQ(settings.m_strTestCommand, "test.bat");
  EXPECT_EQ(settings.m_bBuildSubprojectsFirst, 1);  // passed through unchanged
  EXPECT_EQ(settings.m_bTestSubprojectsFirst, 1);
  // The list is stored even though its use is switched off, so switching it on again later brings
  // back the same patterns.
  EXPECT_EQ(settings.m_bUseExcludeList, 0);
  EXPECT_EQ(settings.m_strExcludeList, "*.bak");
  EXPECT_EQ(settings.m_strDescription, "New text");
}

TEST_F(AdvancedSettingsTest, CancelAfterEditingEveryPageStoresNothing) {
  DadorerSettings settings = Unusual();
  // A copy is needed because the sheet works on settings itself through a pointer.
  const DadorerSettings before = settings;
  INT_PTR result = Run(settings, false, [&](ui::Driver&, ui::Window& sheet) {
    ui::Window page = sheet.CurrentPage();
    page.Click(IDC_DEFAULTS_DELTA_MAXIMUM);
    page.Click(IDC_DEFAULTS_USE_MAIL);
    // Each Show leaves the page edited just before it. If a page wrote to the record when it was
    // left, the comparison at the end would fail.
    Show(sheet, kCommands).Type(IDC_COMMAND_BUILD, "other");
    Show(sheet, kExclude).Check(IDC_EXCLUDE_USE, false);
    Show(sheet, kDescription).Type(IDC_DESCRIPTION_TEXT, "changed");
    sheet.Click(IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(Same(settings, before));
}

TEST_F(AdvancedSettingsTest, PagesNeverOpenedStoreWhatTheyLoaded) {
  DadorerSettings settings = Unusual();
  const DadorerSettings before = settings;
  // Only the first page is ever shown here. The fields of the other three must come through OK
  // without those pages being selected.
  INT_PTR result = Run(settings, false, [&](ui::Driver&, ui::Window& sheet) { sheet.Click(IDOK); });
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(Same(settings, before));
  // The sheet starts from the record as the last OK left it.
  settings.m_strTestCommand = "after";
  // The record was changed outside the sheet, so this run proves that the pages load from it again
  // and keep nothing from the sheet before.
  result = Run(settings, false, [&](ui::Driver&, ui::Window& sheet) {
    EXPECT_EQ(Show(sheet, kCommands).Text(IDC_COMMAND_TEST), "after");
    sheet.Click(IDOK);
  });
  EXPECT_EQ(settings.m_strTestCommand, "after");
}

TEST_F(AdvancedSettingsTest, VersionCountRules) {
  DadorerSettings settings;
  // Limited with 0 and with 32768 are refused; 32767 is taken.
  INT_PTR result = Run(settings, false, [&](ui::Driver& driver, ui::Window& sheet) {
    ui::Window page = sheet.CurrentPage();
    // The delta count starts as Maximum with its field disabled, so Limited has to be chosen
    // before a number can be typed.
    page.Click(IDC_DEFAULTS_DELTA_LIMITED);
    EXPECT_TRUE(page.Enabled(IDC_DEFAULTS_DELTA_COUNT));
    page.Type(IDC_DEFAULTS_DELTA_COUNT, "0");
    ExpectRefusal(driver, sheet, "Maximum number of delta versions must be between 1 and 32767.",
                  IDC_DEFAULTS_DELTA_COUNT);
    // The delta count is made valid first, so that the next refusal can only concern omega. It is
    // also the upper limit itself, which must pass.
    page.Type(IDC_DEFAULTS_DELTA_COUNT, "32767");
    page.Type(IDC_DEFAULTS_OMEGA_COUNT, "32768");
    ExpectRefusal(driver, sheet, "Maximum number of omega versions must be between 1 and 32767.",
                  IDC_DEFAULTS_OMEGA_COUNT);
    // Text that is not a number gets a message of its own, apart from the one for the range.
    page.Type(IDC_DEFAULTS_OMEGA_COUNT, "12x");
    ExpectRefusal(driver, sheet, "Please enter a positive integer.", IDC_DEFAULTS_OMEGA_COUNT);
    // The sheet stayed open through all three refusals, so the same page window is still good for
    // this last correction.
    page.Type(IDC_DEFAULTS_OMEGA_COUNT, "4");
    sheet.Click(IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(settings.m_nMaxASCIIDepth, 32767u);
  EXPECT_EQ(settings.m_nMaxBinaryDepth, 4u);
  // 32767 is shown as Maximum next time; switching omega to Maximum stores 0.
  result = Run(settings, false, [&](ui::Driver&, ui::Window& sheet) {
    ui::Window page = sheet.CurrentPage();
    // The delta field was not touched in this run, yet the stored 32767 becomes 0 on OK, because
    // it was loaded as Maximum with a count of 0.
    EXPECT_TRUE(page.Checked(IDC_DEFAULTS_DELTA_MAXIMUM));
    EXPECT_EQ(page.Text(IDC_DEFAULTS_DELTA_COUNT), "0");
    page.Click(IDC_DEFAULTS_OMEGA_MAXIMUM);
    EXPECT_FALSE(page.Enabled(IDC_DEFAULTS_OMEGA_COUNT));
    EXPECT_EQ(page.Text(IDC_DEFAULTS_OMEGA_COUNT), "0");
    sheet.Click(IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(settings.m_nMaxASCIIDepth, 0u);
  EXPECT_EQ(settings.m_nMaxBinaryDepth, 0u);
}

TEST_F(AdvancedSettingsTest, PvcsVaultKeepsTheLoadedCounts) {
  DadorerSettings settings;
  // 5 differs from the constructed 0, so a count that was reset instead of kept would be noticed.
  settings.m_nMaxASCIIDepth = 5;
  INT_PTR result = Run(settings, true, [&](ui::Driver&, ui::Window& sheet) {
    ui::Window page = sheet.CurrentPage();
    // With the second argument of EditSettings true, the whole versions group is disabled, labels
    // included, while the rest of the page stays usable.
    for (int id :
         {IDC_DEFAULTS_VERSIONS_GROUP, IDC_DEFAULTS_DELTA_LABEL, IDC_DEFAULTS_OMEGA_LABEL,
          IDC_DEFAULTS_DELTA_MAXIMUM, IDC_DEFAULTS_DELTA_LIMITED, IDC_DEFAULTS_DELTA_COUNT,
          IDC_DEFAULTS_OMEGA_MAXIMUM, IDC_DEFAULTS_OMEGA_LIMITED, IDC_DEFAULTS_OMEGA_COUNT})
      EXPECT_FALSE(page.Enabled(id)) << id;
    EXPECT_TRUE(page.Enabled(IDC_DEFAULTS_USE_MAIL));
    // This change on the same page shows that the page does store on OK; only the two counts stay
    // as loaded. The omega count keeps its constructed 10.
    page.Click(IDC_DEFAULTS_USE_MAIL);
    sheet.Click(IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(settings.m_nMaxASCIIDepth, 5u);
  EXPECT_EQ(settings.m_nMaxBinaryDepth, 10u);
  EXPECT_EQ(settings.m_bUseMail, 1);
}

TEST_F(AdvancedSettingsTest, BrowseForACommand) {
  // A file dialog can change the current folder of the whole process, which would otherwise carry
  // over into later tests.
  suptest::KeepCurrentFolder keep;
  suptest::TempTree tree("commands");
  // The name contains a space, which shows that the picked path reaches the edit as it is, without
  // quotes around it.
  std::string tool = tree.File("build tool.exe");
  DadorerSettings settings;
  settings.m_strBuildCommand = tree.Path("old.exe");
  settings.m_strTestCommand = "stored test";
  INT_PTR result = Run(settings, false, [&](ui::Driver& driver, ui::Window& sheet) {
    ui::Window page = Show(sheet, kCommands);
    // Cancelled: nothing changes. The stored command is the offered name.
    driver.Expect(ui::Match::Caption("Browse for Build Command"), [&](ui::Window& w) {
      dlgtest::Shot(w, "settings-browse");
      char name[MAX_PATH] = {};
      GetDlgItemTextA(w.Handle(), kFileNameField, name, sizeof name);
      // Only the file name is offered, without the folder that the stored command has in front of
      // it.
      EXPECT_EQ(std::string(name), "old.exe");
      w.Click(IDCANCEL);
    });
    page.Click(IDC_COMMAND_BUILD_BROWSE);
    EXPECT_EQ(page.Text(IDC_COMMAND_BUILD), tree.Path("old.exe"));
    EXPECT_EQ(page.FocusedId(), IDC_COMMAND_BUILD_BROWSE);
    // Picked: the path comes in, and text typed meanwhile into the other
    // edit gives way to the page's stored value.
    page.Type(IDC_COMMAND_TEST, "typed, not stored");
    driver.Expect(ui::Match::Caption("Browse for Build Command"), [&](ui::Window& w) {
      // The control with this id is a container: the combo box lies inside it and the edit inside
      // that, so the search goes two levels down.
      HWND edit = FindWindowExA(
          FindWindowExA(GetDlgItem(w.Handle(), kFileNameField), nullptr, "ComboBox", nullptr),
          nullptr, "Edit", nullptr);
      ASSERT_NE(edit, nullptr);
      // The full path is entered, so the pick does not depend on the folder the dialog opened in.
      SetWindowTextA(edit, tool.c_str());
      w.Click(IDOK);
    });
    page.Click(IDC_COMMAND_BUILD_BROWSE);
    EXPECT_EQ(page.Text(IDC_COMMAND_BUILD), tool);
    // The browse button reloads both edits from the page's stored values, so only text the page
    // had already taken in survives a successful pick.
    EXPECT_EQ(page.Text(IDC_COMMAND_TEST), "stored test");
    EXPECT_EQ(page.FocusedId(), IDC_COMMAND_BUILD_BROWSE);
    sheet.Click(IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(settings.m_strBuildCommand, tool);
  // The typed text was dropped at the pick, so OK stores the value that was loaded.
  EXPECT_EQ(settings.m_strTestCommand, "stored test");
}

}  // namespace
