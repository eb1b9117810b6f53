// A framework dialog from this executable's own template, driven like a user
// would: data exchange into and out of the controls, the failed check that
// keeps the dialog open, Cancel, command handlers and a modeless dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestResources.h"
#include "UiDriver.h"
#include "framework/Framework.h"

#include <commctrl.h>

namespace {

// FailedCheck compares the caption of each validation box with this text. No code here hands it to
// the framework, so it has to equal the title the framework puts on its boxes by itself.
const char kTitle[] = "Corvid Workstation Professional 2.1";

// The initial member values are also what the tests expect to see in the controls, and what must
// still be there after Cancel, so a changed default needs the same change in those tests.
class SettingsDialog : public fw::Dialog {
 public:
  SettingsDialog() : fw::Dialog(IDD_SETTINGS) {}

  std::string m_strName = "Demo";
  int m_nCount = 5;
  bool m_bLocked = true;
  // Zero-based position in the radio group that starts at IDC_MODE_LOCAL: 1 checks
  // IDC_MODE_SERVER, and a click on IDC_MODE_MIRROR is stored as 2.
  int m_nMode = 1;
  std::string m_strKind = "Text";
  std::string m_strUser = "bob";
  int m_nApplied = 0;

 protected:
  // The lists are filled before the base call, because "Text" and "bob" can only be selected once
  // those strings are in their controls.
  bool OnInitDialog() override {
    // Both lists are added in alphabetical order, so the order the tests compare is the same
    // whether or not a control sorts its items.
    for (const char* kind : {"Binary", "Text", "Unicode"})
      AddComboString(IDC_KIND, kind);
    for (const char* user : {"alice", "bob", "carol"})
      AddListString(IDC_USERS, user);
    return fw::Dialog::OnInitDialog();
  }
  // One description serves both directions: the same lines show the members when the dialog opens
  // and read the controls back on UpdateData(true).
  void DoDataExchange(fw::DataExchange& dx) override {
    dx.Text(IDC_NAME, m_strName);
    // Must follow the Text line, which on reading has just put the control's text into m_strName;
    // the 26-letter test input then exceeds the limit of 20.
    dx.MaxChars(IDC_NAME, m_strName, 20);
    // Both bounds are allowed values: 0 and 100 are refused. Blanks around the number are
    // accepted, so " 42 " gives 42, but "12x" is refused.
    dx.Int(IDC_COUNT, m_nCount, 1, 99);
    dx.Check(IDC_LOCKED, m_bLocked);
    dx.Radio(IDC_MODE_LOCAL, m_nMode);
    dx.ComboString(IDC_KIND, m_strKind);
    dx.ListString(IDC_USERS, m_strUser);
  }
  // Returning without EndDialog is what keeps the dialog open. The hand-written check comes after
  // UpdateData(true), so it judges the text just typed and not the member's old value.
  void OnOK() override {
    if (!UpdateData(true))
      return;
    // True for an empty name as well as for blanks only. Three blanks pass the length check above,
    // so this is the test that stops them.
    if (m_strName.find_first_not_of(' ') == std::string::npos) {
      FailValidation(IDC_NAME, "Please enter a name.");
      return;
    }
    EndDialog(IDOK);
  }
  // Returns true just for a click on Apply. False for all other commands leaves OK and Cancel to
  // their usual handling.
  bool OnCommand(int id, int code, HWND) override {
    if (id == IDC_APPLY && code == BN_CLICKED) {
      // This counter is not part of DoDataExchange, so it keeps its value even when the dialog is
      // cancelled.
      ++m_nApplied;
      SetItemText(IDC_STATUS, fw::FormatString("applied %d", m_nApplied));
      return true;
    }
    return false;
  }
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dialog templates are linked into this executable, and a null module name yields the
    // executable's own handle.
    fw::SetLibraryInstance(GetModuleHandleA(nullptr));
    fw::SetResourceInstance(nullptr);
  }
  // For humans: CORVID_UI_SHOTS=<folder> keeps a picture of each dialog state.
  static void Shot(const ui::Window& w, const char* name) {
    // Without the variable nothing is written. With it, the name "settings" becomes
    // <folder>\settings.bmp.
    if (const char* folder = std::getenv("CORVID_UI_SHOTS"))
      w.SaveBitmap(std::string(folder) + "\\" + name + ".bmp");
  }
};

TEST_F(DialogTest, ShowsMembersAndOkStoresTheControls) {
  SettingsDialog dialog;
  ui::Driver driver;
  // The expectation is set before DoModal because that call returns only when the dialog has
  // ended; the handler runs while it is still inside.
  driver.Expect(ui::Match::Template(IDD_SETTINGS), [&](ui::Window& w) {
    Shot(w, "settings");
    EXPECT_EQ(w.Caption(), "Project Settings");
    EXPECT_EQ(w.Text(IDC_NAME), "Demo");
    EXPECT_EQ(w.Text(IDC_COUNT), "5");
    EXPECT_TRUE(w.Checked(IDC_LOCKED));
    EXPECT_EQ(w.CheckState(IDC_MODE_SERVER), static_cast<UINT>(BST_CHECKED));
    EXPECT_FALSE(w.Checked(IDC_MODE_LOCAL));
    EXPECT_EQ(w.Items(IDC_KIND), (std::vector<std::string>{"Binary", "Text", "Unicode"}));
    EXPECT_EQ(w.SelectedText(IDC_KIND), "Text");
    EXPECT_EQ(w.Items(IDC_USERS), (std::vector<std::string>{"alice", "bob", "carol"}));
    // Selections are counted from zero, so "bob", the second of three users, is 1; selecting 2
    // further down picks "carol".
    EXPECT_EQ(w.Selection(IDC_USERS), 1);
    EXPECT_EQ(w.DefaultButton(), IDOK);
    EXPECT_TRUE(w.Enabled(IDOK));
    EXPECT_TRUE(w.Visible(IDC_STATUS));

    w.Type(IDC_NAME, "Payroll");
    w.Type(IDC_COUNT, " 42 ");
    w.Check(IDC_LOCKED, false);
    w.Click(IDC_MODE_MIRROR);
    w.Select(IDC_KIND, "Unicode");
    w.Select(IDC_USERS, 2);
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_strName, "Payroll");
  EXPECT_EQ(dialog.m_nCount, 42);
  EXPECT_FALSE(dialog.m_bLocked);
  EXPECT_EQ(dialog.m_nMode, 2);
  EXPECT_EQ(dialog.m_strKind, "Unicode");
  EXPECT_EQ(dialog.m_strUser, "carol");
  EXPECT_EQ(dialog.Handle(), nullptr) << "the window is gone after DoModal";
  driver.Verify();
}

// The typed values would all pass validation (77 lies within 1 to 99), so unchanged members show
// that leaving this way skips the exchange, not that a check refused the input.
TEST_F(DialogTest, CancelAndCloseStoreNothing) {
  for (bool viaCloseBox : {false, true}) {
    SCOPED_TRACE(viaCloseBox ? "close box" : "Cancel");
    SettingsDialog dialog;
    ui::Driver driver;
    driver.Expect(ui::Match::Template(IDD_SETTINGS), [&](ui::Window& w) {
      w.Type(IDC_NAME, "Changed");
      w.Type(IDC_COUNT, "77");
      w.Check(IDC_LOCKED, false);
      if (viaCloseBox)
        SendMessageA(w.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
      else
        w.Click(IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.m_strName, "Demo");
    EXPECT_EQ(dialog.m_nCount, 5);
    EXPECT_TRUE(dialog.m_bLocked);
  }
}

// The name becomes both the test's suffix and the picture's file name, so it must be unique and
// made of characters GoogleTest accepts in test names.
struct BadInput {
  const char* name;
  int control;
  const char* text;
  const char* message;
};

// DialogTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FailedCheck : public DialogTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(FailedCheck, FocusesTheControlWarnsAndKeepsTheDialogOpen) {
  const BadInput& c = GetParam();
  SettingsDialog dialog;
  ui::Driver driver;
  int warnings = 0;
  driver.Expect(ui::Match::Template(IDD_SETTINGS), [&](ui::Window& w) {
    w.Type(c.control, c.text);
    w.Check(IDC_LOCKED, false);  // the focus is elsewhere when OK is pressed
    // Registered just before the click that opens the box. That click returns only after the box
    // has been answered, so the count of warnings can be checked right after it.
    driver.Expect(ui::Match::Box(c.message), [&](ui::Window& box) {
      ++warnings;
      Shot(box, c.name);
      EXPECT_EQ(box.Caption(), kTitle);
      EXPECT_EQ(box.MessageText(), c.message);
      EXPECT_EQ(box.MessageIcon(), ui::BoxIcon::Exclamation);
      EXPECT_EQ(box.ButtonIds(), std::vector<int>{IDOK});
      EXPECT_EQ(box.Owner(), w.Handle()) << "owned by the dialog";
      box.Answer(IDOK);
    });
    w.Click(IDOK);
    EXPECT_EQ(warnings, 1);
    ASSERT_TRUE(w.IsOpen()) << "the dialog stays open";
    EXPECT_EQ(w.FocusedId(), c.control);
    DWORD start = 0, end = 0;
    // EM_GETSEL reports a start and an end just past the last selected character: for "abc" that
    // is 0 and 3, the whole text.
    SendMessageA(w.Item(c.control), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, static_cast<DWORD>(w.Text(c.control).size())) << "the bad text is selected";
    // Put it right: OK now ends the dialog.
    w.Type(IDC_NAME, "Fixed");
    // Each case spoils one field, but both are set here so that the same ending serves all cases.
    w.Type(IDC_COUNT, "9");
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_nCount, 9);
  EXPECT_EQ(dialog.m_strName, "Fixed");
  driver.Verify();
}

// "99999999999" does not fit a 32-bit int and must give the range message, not a wrapped number.
// The last two cases tell the framework's length check from the check written in OnOK.
INSTANTIATE_TEST_SUITE_P(
    Inputs, FailedCheck,
    ::testing::Values(
        BadInput{"NotANumber", IDC_COUNT, "abc", "Please enter an integer between 1 and 99."},
        BadInput{"BelowRange", IDC_COUNT, "0", "Please enter an integer between 1 and 99."},
        BadInput{"AboveRange", IDC_COUNT, "100", "Please enter an integer between 1 and 99."},
        BadInput{"Overflow", IDC_COUNT, "99999999999", "Please enter an integer between 1 and 99."},
        BadInput{"TrailingJunk", IDC_COUNT, "12x", "Please enter an integer between 1 and 99."},
        BadInput{"TooLong", IDC_NAME, "abcdefghijklmnopqrstuvwxyz",
                 "Please enter no more than 20 characters."},
        BadInput{"HandWrittenCheck", IDC_NAME, "   ", "Please enter a name."}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// Apply is pressed once by its text and once by its id, so "applied 2" shows that both ways reach
// OnCommand.
TEST_F(DialogTest, CommandHandlerRunsWithoutEndingTheDialog) {
  SettingsDialog dialog;
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_SETTINGS), [&](ui::Window& w) {
    w.ClickButton("Apply");
    w.Click(IDC_APPLY);
    EXPECT_EQ(w.Text(IDC_STATUS), "applied 2");
    EXPECT_TRUE(w.IsOpen());
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.m_nApplied, 2);
}

// The two ways of opening report failure differently: DoModal returns -1, Create returns false.
TEST_F(DialogTest, MissingTemplateFailsWithoutAWindow) {
  class Missing : public fw::Dialog {
   public:
    Missing() : fw::Dialog(4321) {}
  } dialog;
  ui::Driver driver;  // any window would be unexpected
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_FALSE(dialog.Create());
}

class NotesDialog : public fw::Dialog {
 public:
  NotesDialog() : fw::Dialog(IDD_NOTES) {}
  int m_nDestroyed = 0;
  std::string m_strNote;

 protected:
  // The note is read before the base call, which destroys the window and its edit control with it.
  void OnCancel() override {
    m_strNote = GetItemText(IDC_NOTE);
    fw::Dialog::OnCancel();
  }
  // Only counts. The tests keep these dialogs on the stack, so an override here must not delete
  // the object.
  void OnFinalDestroy() override { ++m_nDestroyed; }
};

TEST_F(DialogTest, ModelessDialogLivesBesideTheCaller) {
  NotesDialog notes;
  ui::Driver driver;
  ASSERT_TRUE(notes.Create());
  EXPECT_FALSE(notes.IsModal());
  // Create returns at once, so the test takes the window itself and drives it directly instead of
  // through a handler.
  ui::Window w = driver.WaitFor(ui::Match::Template(IDD_NOTES));
  ASSERT_TRUE(w.IsOpen());
  EXPECT_EQ(w.Handle(), notes.Handle());
  EXPECT_EQ(w.Caption(), "Notes");
  // The caller goes on while the dialog is up; it can even show a box over it.
  driver.ExpectMessageBox("Still here", IDOK);
  fw::InformationBox("Still here");
  w.Type(IDC_NOTE, "remember the milk");
  w.Click(IDCANCEL);
  EXPECT_FALSE(w.IsOpen()) << "ending a modeless dialog destroys it";
  EXPECT_EQ(notes.Handle(), nullptr);
  EXPECT_EQ(notes.m_nDestroyed, 1);
  EXPECT_EQ(notes.m_strNote, "remember the milk");
  driver.Verify();
}

TEST_F(DialogTest, WindowsThatTheCodeClosesItselfMayStayOpen) {
  ui::Driver driver;
  // The second value, 200 ms, limits how long a handled window may stay open; the 400 ms pumps
  // below go past it on purpose.
  driver.SetTimeouts(10000, 200);
  int allowed = 0;
  driver.Allow(ui::Match::Template(IDD_NOTES), [&](ui::Window& w) {
    ++allowed;
    EXPECT_EQ(w.Caption(), "Notes");
  });
  // "The code under test": a modeless window up while it works and asks.
  for (int round = 0; round < 2; ++round) {
    // Declared inside the loop, so each round ends by destroying its window and the next opens a
    // new one. That is why the handler is expected to run twice.
    NotesDialog progress;
    ASSERT_TRUE(progress.Create());
    driver.ExpectMessageBox("Working", IDOK);
    fw::InformationBox("Working");
    // Up for longer than a handled window may stay: still no failure.
    driver.Pump([] { return false; }, 400);
  }
  EXPECT_EQ(allowed, 2);
  {
    // Unlike Allow, this window has to appear for AllMet to become true, yet it may also stay
    // open.
    driver.ExpectOpen(ui::Match::Template(IDD_NOTES));
    NotesDialog progress;
    ASSERT_TRUE(progress.Create());
    // Ends as soon as the window has been seen; 5000 ms is only the upper bound. The next pump's
    // condition is never true, so it runs its full time.
    driver.Pump([&] { return driver.AllMet(); }, 5000);
    driver.Pump([] { return false; }, 400);
  }
  driver.Verify();
  EXPECT_EQ(driver.FailureCount(), 0);
}

TEST_F(DialogTest, ModelessWindowEndsWithItsObject) {
  HWND window = nullptr;
  {
    NotesDialog notes;
    ASSERT_TRUE(notes.Create());
    // The handle is copied out because the object is gone by the time it is checked. Nothing
    // closes the dialog here, so its destruction alone must end the window.
    window = notes.Handle();
    EXPECT_TRUE(IsWindow(window));
  }
  EXPECT_FALSE(IsWindow(window));
}

// A tree view filled in OnInitDialog; the selection arrives through OnNotify.
class TreeDialog : public fw::Dialog {
 public:
  TreeDialog() : fw::Dialog(IDD_TREE) {}
  std::string m_strSelected;
  int m_nChanges = 0;

 protected:
  bool OnInitDialog() override {
    HTREEITEM root = Add(TVI_ROOT, "Project");
    HTREEITEM forms = Add(root, "Forms");
    Add(forms, "Dialogs");
    Add(root, "Units");
    // Opens only the root, so "Dialogs" stays hidden under "Forms"; the test must still be able to
    // list and select it.
    SendItemMessage(IDC_TREE, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
    return fw::Dialog::OnInitDialog();
  }
  bool OnNotify(int id, NMHDR* header, LRESULT& result) override {
    if (id != IDC_TREE || header->code != TVN_SELCHANGEDA)
      return false;
    // Valid only after the code check above: for this notification NMHDR is the first member of
    // the larger structure.
    auto* change = reinterpret_cast<NMTREEVIEWA*>(header);
    char text[256] = "";
    // The notification carries the new item's handle but not its text, so the text is asked for
    // separately. The buffer starts empty, so a failed request leaves an empty selection.
    TVITEMA item{};
    item.mask = TVIF_TEXT;
    item.hItem = change->itemNew.hItem;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendItemMessage(IDC_TREE, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    m_strSelected = text;
    ++m_nChanges;
    result = 0;
    return true;
  }

 private:
  // Adds after the existing children, so the tree keeps the order of the calls, and returns the
  // handle that a child needs as its parent.
  HTREEITEM Add(HTREEITEM parent, const char* text) {
    TVINSERTSTRUCTA insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<char*>(text);
    return reinterpret_cast<HTREEITEM>(
        SendItemMessage(IDC_TREE, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
  }
};

TEST_F(DialogTest, TreeViewIsReadAndSelectedThroughNotifications) {
  TreeDialog dialog;
  ui::Driver driver;
  driver.Expect(ui::Match::Caption("Select Subproject"), [&](ui::Window& w) {
    EXPECT_EQ(w.TemplateId(), static_cast<UINT>(IDD_TREE));
    EXPECT_EQ(w.TreePaths(IDC_TREE),
              (std::vector<std::string>{"Project", "Project\\Forms", "Project\\Forms\\Dialogs",
                                        "Project\\Units"}));
    w.SelectTreePath(IDC_TREE, "Project\\Forms\\Dialogs");
    EXPECT_EQ(w.SelectedTreePath(IDC_TREE), "Project\\Forms\\Dialogs");
    Shot(w, "tree");
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The handler stores the item's own text, not its path.
  EXPECT_EQ(dialog.m_strSelected, "Dialogs");
  // At least one, because the tree may also report a selection of its own before the test's.
  EXPECT_GE(dialog.m_nChanges, 1);
  driver.Verify();
}

}  // namespace
