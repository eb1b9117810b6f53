// The folder and file pickers through the dialog driver: cancel, pick, a
// starting folder that does not exist, the system's and the library's
// refusals, the filter rule, and the current folder kept on every path.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SupportFixture.h"
#include "SupportTestIds.h"
#include "TestSupport.h"
#include "UiDriver.h"
#include "support/FileSystemUtility.h"
#include "support/Pickers.h"

namespace {

// Runs each picker for real and plays the user from inside it. The fixture's Folder and File
// helpers register a handler with a ui::Driver, then call the picker, which returns only after the
// handler has closed the dialog; the test then compares the returned path, empty after a cancel.
// Every test starts in the folder m_here, so a picker that moves the current folder and fails to
// put it back is noticed. The chooser style is a global setting, reset around each test.
constexpr int kFolderNameEdit = 1152;   // edt1: the chooser's name field
constexpr int kFolderNameLabel = 1090;  // stc3
constexpr int kFileNameField = 1148;    // cmb13: the explorer dialog's name field
constexpr int kFileTypes = 1136;        // cmb1
constexpr int kHelpButton = 1038;       // pshHelp
constexpr int kFileList = 1120;         // lst1
constexpr int kFolderList = 1121;       // lst2

FileSystemUtility& Fs() {
  return TheFileSystemUtility();
}

struct EditSearch {
  HWND found = nullptr;
};

// Called for each child window until it returns FALSE. Both the id and the class must match,
// because the id alone could also fit the combo box around the edit. The match goes out through
// data, which points to the caller's EditSearch; with no match, found stays null.
BOOL CALLBACK FindNameEdit(HWND child, LPARAM data) {
  char cls[32] = {};
  GetClassNameA(child, cls, sizeof cls);
  if (GetDlgCtrlID(child) == kFileNameField && lstrcmpiA(cls, "Edit") == 0) {
    reinterpret_cast<EditSearch*>(data)->found = child;
    return FALSE;
  }
  return TRUE;
}

// The edit inside the explorer dialog's name field.
HWND FileNameEdit(const ui::Window& w) {
  EditSearch search;
  EnumChildWindows(w.Handle(), FindNameEdit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// ASSERT_NE leaves only this function, so after a failure the calling handler carries on with the
// name unchanged. SetFocus works only for windows of the calling thread, so this has to run on the
// dialog's own thread.
void TypeFileName(const ui::Window& w, const std::string& text) {
  HWND edit = FileNameEdit(w);
  ASSERT_NE(edit, nullptr);
  SetFocus(edit);
  SetWindowTextA(edit, text.c_str());
}

void Shot(const ui::Window& w, const char* name) {
  dlgtest::Shot(w, name);
}

class PickersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    suptest::UseTestResources();
    // Set here and again in TearDown, so a style chosen by one test does not reach the next, even
    // when a test stops early.
    SetFolderChooser(FolderChooser::Automatic);
    m_here = m_tree.Folder("here");
    ASSERT_TRUE(SetCurrentDirectoryA(m_here.c_str()));
  }
  void TearDown() override { SetFolderChooser(FolderChooser::Automatic); }
  // The current folder is where it was before the picker.
  void ExpectCurrentFolderKept(const char* what) {
    EXPECT_EQ(suptest::CurrentDirectory(), m_here) << what;
  }
  // The handler must be registered first, since BrowseForFolder blocks while the dialog is open,
  // and act must end by closing it. The default match is the test title; the shell's browser has
  // its own caption and needs another.
  std::string Folder(INT_PTR, const std::string& start, const std::function<void(ui::Window&)>& act,
                     const ui::Match& match = ui::Match::Caption("Pick One")) {
    ui::Driver driver;
    driver.Expect(match, act);
    std::string result = Fs().BrowseForFolder(IDS_TEST_TITLE, IDS_TEST_LABEL, nullptr, start);
    driver.Verify();
    return result;
  }
  std::string File(int mode, const std::string& start, UINT filterId,
                   const std::function<void(ui::Driver&, ui::Window&)>& act) {
    ui::Driver driver;
    // The driver is handed on to act so that a handler can expect further boxes raised while the
    // picker is still open.
    driver.Expect(ui::Match::Caption("Pick One"), [&](ui::Window& w) { act(driver, w); });
    std::string result = Fs().BrowseForFile(mode, start, IDS_TEST_TITLE, 0, filterId, nullptr);
    driver.Verify();
    return result;
  }

  suptest::KeepCurrentFolder m_keep;
  suptest::TempTree m_tree{"pickers"};
  std::string m_here;
};

TEST_F(PickersTest, TheSystemsFolderChooserCancelledAndPicked) {
  std::string start = m_tree.Folder("start");
  std::string pick = m_tree.Folder("start\\chosen one");
  std::string result = Folder(0, start, [&](ui::Window& w) {
    Shot(w, "folder-chooser");
    EXPECT_EQ(w.Text(kFolderNameLabel), "Folder To Use");
    EXPECT_EQ(suptest::CurrentDirectory(), start);  // where it starts
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(result, "");
  ExpectCurrentFolderKept("cancel");

  result = Folder(0, start, [&](ui::Window& w) {
    w.Type(kFolderNameEdit, pick);
    w.Click(IDOK);
  });
  EXPECT_EQ(result, pick);
  ExpectCurrentFolderKept("pick");
}

TEST_F(PickersTest, AStartingFolderThatDoesNotExist) {
  std::string result = Folder(0, m_tree.Path("not there"), [&](ui::Window& w) {
    ExpectCurrentFolderKept("while open");
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(result, "");
  ExpectCurrentFolderKept("after");

  SetFolderChooser(FolderChooser::OldStyle);
  // Pressing OK at once returns the folder the dialog opened in, which is how the fallback from
  // the missing folder becomes visible.
  result = Folder(0, m_tree.Path("not there"), [&](ui::Window& w) { w.Click(IDOK); });
  EXPECT_EQ(result, m_here);  // it started in the current folder
  ExpectCurrentFolderKept("old style");
}

TEST_F(PickersTest, TheOldStyleFolderChooser) {
  SetFolderChooser(FolderChooser::OldStyle);
  std::string start = m_tree.Folder("old");
  std::string result = Folder(0, start, [&](ui::Window& w) {
    Shot(w, "folder-chooser-old-style");
    EXPECT_EQ(w.Text(0xFFFF), "Folder To Use");
    for (int id : {kFolderNameEdit, kFileList, kFileTypes, kFolderNameLabel, kHelpButton})
      EXPECT_FALSE(w.Visible(id)) << id;
    EXPECT_TRUE(w.Visible(kFolderList));
    EXPECT_EQ(w.FocusedId(), kFolderList);
    // The hidden name field is not empty, yet its text must not reach the result: OK below returns
    // the start folder itself, without "None" added.
    EXPECT_EQ(w.Text(kFolderNameEdit), "None");
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(result, "");
  ExpectCurrentFolderKept("cancel");
  result = Folder(0, start, [&](ui::Window& w) { w.Click(IDOK); });
  EXPECT_EQ(result, start);
  ExpectCurrentFolderKept("pick");
}

TEST_F(PickersTest, TheShellsFolderBrowser) {
  SetFolderChooser(FolderChooser::ShellBrowser);
  std::string result = Folder(
      0, m_tree.Folder("shell"),
      [&](ui::Window& w) {
        Shot(w, "folder-browser-shell");
        EXPECT_TRUE(w.IsDialog());
        w.Click(IDCANCEL);
      },
      ui::Match::Caption("Browse for Folder"));
  EXPECT_EQ(result, "");
  ExpectCurrentFolderKept("cancel");
}

TEST_F(PickersTest, OpeningAFileCancelledPickedAndRefused) {
  std::string tools = m_tree.Folder("tools");
  std::string make = m_tree.File("tools\\make.exe");
  // Cancel: the starting path is offered, nothing comes back.
  std::string result = File(FileSystemUtility::kOpenFile, make, 0, [&](ui::Driver&, ui::Window& w) {
    Shot(w, "file-picker-open");
    EXPECT_EQ(GetWindowTextLengthA(FileNameEdit(w)) > 0, true);
    EXPECT_FALSE(w.Visible(kHelpButton));
    EXPECT_EQ(suptest::CurrentDirectory(), tools);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(result, "");
  ExpectCurrentFolderKept("cancel");

  // A name that does not exist is refused by the system; then a real one.
  result = File(FileSystemUtility::kOpenFile, make, 0, [&](ui::Driver& driver, ui::Window& w) {
    bool refused = false;
    // Registered before the click, because the box comes up and is answered inside Click(IDOK).
    // That is why refused can be checked on the line after the click, and why the picker is still
    // open for a second name.
    driver.Expect(ui::Match::Box(), [&](ui::Window& box) {
      refused = true;
      box.Answer(IDOK);
    });
    TypeFileName(w, m_tree.Path("tools\\missing.exe"));
    w.Click(IDOK);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(w.IsOpen());
    TypeFileName(w, make);
    w.Click(IDOK);
  });
  EXPECT_EQ(result, make);
  ExpectCurrentFolderKept("pick");
}

TEST_F(PickersTest, SavingRefusesAnExistingFileInModeZero) {
  std::string existing = m_tree.File("here\\project.cvp");
  std::string fresh = m_tree.Path("here\\fresh.cvp");
  std::string result = File(
      FileSystemUtility::kSaveNoOverwrite, existing, 0, [&](ui::Driver& driver, ui::Window& w) {
        bool refused = false;
        // Unlike the refusal of a missing file, which is accepted from any box, this one must
        // carry the program's own caption, text and icon.
        driver.Expect(ui::Match::Box("Dadorer file can't overwrite an existing file.")
                          .WithCaption(dlgtest::kAppTitle)
                          .WithIcon(ui::BoxIcon::Exclamation),
                      [&](ui::Window& box) {
                        refused = true;
                        box.Answer(IDOK);
                      });
        TypeFileName(w, existing);
        w.Click(IDOK);
        EXPECT_TRUE(refused);
        EXPECT_TRUE(w.IsOpen());
        TypeFileName(w, fresh);
        w.Click(IDOK);
      });
  EXPECT_EQ(result, fresh);
  ExpectCurrentFolderKept("save");
}

TEST_F(PickersTest, TheFilterRuleAndAMissingStartingFolder) {
  std::string missing = m_tree.Path("nowhere\\x.txt");
  std::string result =
      File(FileSystemUtility::kOpenFile, missing, IDS_TEST_FILTER, [&](ui::Driver&, ui::Window& w) {
        Shot(w, "file-picker-filter");
        // With a filter id its entry comes first and "All Files (*.*)" last; with id 0, as in the
        // second call, only "All Files (*.*)" is offered.
        EXPECT_EQ(w.Items(kFileTypes),
                  (std::vector<std::string>{"Text Files (*.txt)", "All Files (*.*)"}));
        ExpectCurrentFolderKept("while open");
        w.Click(IDCANCEL);
      });
  EXPECT_EQ(result, "");
  result = File(FileSystemUtility::kOpenFile, "", 0, [&](ui::Driver&, ui::Window& w) {
    EXPECT_EQ(w.Items(kFileTypes), std::vector<std::string>{"All Files (*.*)"});
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(result, "");
  ExpectCurrentFolderKept("after");
}

}  // namespace
