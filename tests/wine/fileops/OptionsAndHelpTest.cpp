// The workstation options that start the dialogs' check boxes, read from
// the current user's registry, and the help of both dialogs.
#include <gtest/gtest.h>

#include <cstring>

#include "FileOpsFixture.h"
#include "fileops/CheckInFilesDialog.h"
#include "fileops/CheckOutFilesDialog.h"
#include "fileops/WorkstationOptions.h"
#include "framework/Resources.h"
#include "res/fileops_res.h"

using namespace fotest;

namespace {

// The misspelling in the last part belongs to the key's name. ReadWorkstationOptions finds the
// values written here only while both spell the path alike.
const char kOptionsKey[] =
    "SOFTWARE\\Tallowin\\Corvid Workstation 2.1\\Workstation Defualt Options";

// The flags under test are globals and the key lies in the real HKEY_CURRENT_USER, so both outlive
// a test. The fixture therefore puts both back before and after each one.
class OptionsTest : public FileOpsTest {
 protected:
  void SetUp() override {
    FileOpsTest::SetUp();
    RemoveKey();
    UnlockReadOnlyDefault = false;
    KeepLockedDefault = false;
    LockOnCheckOutDefault = true;
  }
  void TearDown() override {
    RemoveKey();
    UnlockReadOnlyDefault = false;
    KeepLockedDefault = false;
    LockOnCheckOutDefault = true;
    FileOpsTest::TearDown();
  }
  // Deletes the parent of kOptionsKey with everything below it. The result is ignored because the
  // key is often absent already.
  static void RemoveKey() {
    RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE\\Tallowin\\Corvid Workstation 2.1");
  }
  // Creates the key when needed and stores the bytes under whatever type is given, so a test can
  // write a value of the wrong kind. The size is in bytes and includes a text's closing zero: "0"
  // takes 2. A failed assertion leaves only this helper, not the calling test.
  static void SetValue(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kOptionsKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
  static void SetNumber(const char* name, DWORD value) {
    SetValue(name, REG_DWORD, &value, sizeof value);
  }
};

TEST_F(OptionsTest, ValuesAsTheWorkstationMayHaveWrittenThem) {
  struct Case {
    const char* what;
    std::function<void()> write;
    // The flags expected after one reading. For the text "0" the stored bytes are 0x30 and 0,
    // which read as the number 48, so the flag becomes true although the text looks like a zero.
    bool readOnly, keepLocked, lockOnCheckOut;
  } cases[] = {
      {"no key: the values at load", [] {}, false, false, true},
      {"numbers",
       [] {
         SetNumber("Unlock Working Files Readonly", 1);
         // A 7 rather than a 1 shows that a number other than 1 sets the flag too.
         SetNumber("Keep Files Locked On Check In", 7);
         SetNumber("Lock Files On Check Out", 0);
       },
       true, true, false},
      {"a one-character text reads as its code, not 0",
       [] { SetValue("Lock Files On Check Out", REG_SZ, "0", 2); }, false, false, true},
      {"a text of one character sets a flag",
       [] { SetValue("Keep Files Locked On Check In", REG_SZ, "0", 2); }, false, true, true},
      {"a value longer than four bytes keeps the flag",
       [] {
         // Eight zero bytes would clear this flag if the first four were used. The expected true
         // shows that an oversized value is passed over.
         SetValue("Lock Files On Check Out", REG_BINARY, "\0\0\0\0\0\0\0\0", 8);
         // Six bytes with the closing zero, so this too is over four. The flag stays false because
         // it was false before, not because the word was understood.
         SetValue("Unlock Working Files Readonly", REG_SZ, "false", 6);
       },
       false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A reading leaves a flag alone when its value is absent or too long, so without this reset a
    // case would inherit the result of the one before.
    RemoveKey();
    UnlockReadOnlyDefault = false;
    KeepLockedDefault = false;
    LockOnCheckOutDefault = true;
    c.write();
    ReadWorkstationOptions();
    EXPECT_EQ(UnlockReadOnlyDefault, c.readOnly);
    EXPECT_EQ(KeepLockedDefault, c.keepLocked);
    EXPECT_EQ(LockOnCheckOutDefault, c.lockOnCheckOut);
  }
}

// The first reading turns the flag false. The second finds no value and must leave it so, rather
// than return to the true it has at load.
TEST_F(OptionsTest, AValueDeletedLaterKeepsItsLastReading) {
  SetNumber("Lock Files On Check Out", 0);
  ReadWorkstationOptions();
  RemoveKey();
  ReadWorkstationOptions();
  EXPECT_FALSE(LockOnCheckOutDefault);
}

TEST_F(OptionsTest, EachDialogStartsFromTheRegistryAndWritesNothingBack) {
  Add("Unit1.pas");
  List({"Unit1.pas"});
  // All three values are the opposite of the flags' values at load, and the test never calls
  // ReadWorkstationOptions itself. The boxes can match only if the dialogs do the reading.
  SetNumber("Unlock Working Files Readonly", 1);
  SetNumber("Keep Files Locked On Check In", 1);
  SetNumber("Lock Files On Check Out", 0);
  // The second round is what proves that nothing is written back: boxes changed in the first round
  // must show the registry's values again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      CheckInFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
      ui::Driver driver;
      driver.Expect(ui::Match::Template(IDD_CHECK_IN_FILES), [&](ui::Window& w) {
        // Leaves no file checked, so that the later click on Check In ends in the message box
        // instead of a real check-in.
        CheckOnly(dialog, {});
        EXPECT_TRUE(w.Checked(IDC_CHECKIN_KEEP_LOCKED));
        EXPECT_TRUE(w.Checked(IDC_CHECKIN_READ_ONLY));
        EXPECT_FALSE(w.Checked(IDC_CHECKIN_DUPLICATE_OK));
        EXPECT_FALSE(w.Checked(IDC_CHECKIN_PERMANENT));
        EXPECT_FALSE(w.Checked(IDC_CHECKIN_FORCE_OMEGA));
        w.Check(IDC_CHECKIN_KEEP_LOCKED, false);
        w.Check(IDC_CHECKIN_READ_ONLY, false);
        // Check In with nothing checked stores the options into the dialog.
        ui::Driver nested;
        // The box comes up while the click is still being handled, so its answer has to be
        // registered before the click.
        nested.ExpectMessageBox("No files selected.", IDOK);
        w.Click(IDOK);
        nested.Verify();
        EXPECT_FALSE(dialog.m_bKeepLocked);
        w.Click(IDCANCEL);
      });
      dialog.Run();
      driver.Verify();
    }
    {
      CheckOutFilesDialog dialog(*session, *g_pDadorerFileList, nullptr);
      ui::Driver driver;
      driver.Expect(ui::Match::Template(IDD_CHECK_OUT_FILES), [&](ui::Window& w) {
        EXPECT_FALSE(w.Checked(IDC_CHECKOUT_LOCK));
        EXPECT_TRUE(w.Checked(IDC_CHECKOUT_READ_ONLY));
        w.Check(IDC_CHECKOUT_LOCK, true);
        w.Click(IDCANCEL);
      });
      dialog.Run();
      driver.Verify();
    }
  }
}

// What the help viewer was asked for.
std::vector<std::pair<HWND, DWORD>> g_helpAsked;
void RecordHelp(HWND owner, DWORD context) {
  g_helpAsked.emplace_back(owner, context);
}

// A help request from a control, as the system sends it for F1 or the
// caption's help button: the control's own context id.
void AskHelp(ui::Window& w, int id) {
  HWND control = w.Item(id);
  ASSERT_NE(control, nullptr) << id;
  HELPINFO info = {};
  info.cbSize = sizeof info;
  info.iContextType = HELPINFO_WINDOW;
  info.iCtrlId = id;
  info.hItemHandle = control;
  // A control with no help id of its own gives 0 here, and the request is still sent.
  info.dwContextId = GetWindowContextHelpId(control);
  SendMessageA(w.Handle(), WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

TEST_F(OptionsTest, HelpAsksForTheTopicOfEachControl) {
  Add("Unit1.pas");
  List({"Unit1.pas"});
  SetHelpHandler(RecordHelp);
  struct Case {
    int id;
    DWORD context;
  };
  // The low 16 bits of a nonzero context equal the control id: 1401 is 0x579, hence 0x81250579.
  // The high half differs between the dialogs, yet control 1415 has the same context in both.
  // Control 1414 has a topic only in the check-out dialog.
  const Case checkIn[] = {{1401, 0x81250579},
                          {1402, 0x8125057A},
                          {1403, 0x8125057B},
                          {1404, 0x8125057C},
                          {1405, 0x8125057D},
                          {1407, 0x8125057F},
                          {1409, 0x81250581},
                          {1415, 0x81250587},
                          {IDOK, 0},
                          {IDCANCEL, 0},
                          {3, 0},
                          {4, 0},
                          {1414, 0}};
  const Case checkOut[] = {{1400, 0x81240578}, {1406, 0x8124057E}, {1412, 0x81240584},
                           {1413, 0x81240585}, {1414, 0x81240586}, {1416, 0x81240588},
                           {1415, 0x81250587}, {IDOK, 0},          {IDCANCEL, 0}};
  // Opens one dialog, asks for help on each listed control and compares the requests in order. The
  // template id also selects the cast below, so it must belong to the dialog passed in.
  auto run = [&](fw::Dialog& dialog, UINT templateId, const Case* cases, size_t n) {
    g_helpAsked.clear();
    HWND shown = nullptr;
    ui::Driver driver;
    driver.Expect(ui::Match::Template(templateId), [&](ui::Window& w) {
      shown = w.Handle();
      for (size_t i = 0; i < n; ++i)
        AskHelp(w, cases[i].id);
      w.Click(IDCANCEL);
    });
    if (templateId == IDD_CHECK_IN_FILES)
      static_cast<CheckInFilesDialog&>(dialog).Run();
    else
      static_cast<CheckOutFilesDialog&>(dialog).Run();
    driver.Verify();
    // Controls with context 0 count as well: the handler must be called for them too. Stopping
    // here on a mismatch keeps the indexing below in range.
    ASSERT_EQ(g_helpAsked.size(), n);
    for (size_t i = 0; i < n; ++i) {
      // The owner passed to the handler is the dialog's window, not the control that asked.
      EXPECT_EQ(g_helpAsked[i].first, shown);
      EXPECT_EQ(g_helpAsked[i].second, cases[i].context) << "control " << cases[i].id;
    }
  };
  CheckInFilesDialog in(*session, *g_pDadorerFileList, nullptr);
  run(in, IDD_CHECK_IN_FILES, checkIn, std::size(checkIn));
  CheckOutFilesDialog out(*session, *g_pDadorerFileList, nullptr);
  DeleteFileA((work + "\\Unit1.pas").c_str());
  run(out, IDD_CHECK_OUT_FILES, checkOut, std::size(checkOut));
}

TEST(HelpFile, IsZezirovoHlpInTheLibrarysFolder) {
  char module[MAX_PATH] = {};
  GetModuleFileNameA(fw::LibraryInstance(), module, MAX_PATH);
  std::string expected(module);
  // Adding 1 keeps the backslash, so a module C:\Lib\a.dll gives C:\Lib\zezirovo.HLP.
  expected = expected.substr(0, expected.rfind('\\') + 1) + "zezirovo.HLP";
  EXPECT_EQ(HelpFilePath(), expected);
}

}  // namespace
