// The dialog test driver: eyes and hands for tests of real dialogs.
//
// A Driver lives on the test's own thread, the thread that runs the dialogs.
// A WH_CBT hook tells it when a window of that thread is activated or
// destroyed, and a thread timer (SetTimer with no window) keeps firing inside
// every modal loop on the thread, message boxes and DialogBox included. On
// each tick the driver looks at the thread's visible top-level windows; each
// new one is matched against the test's expectations, in the order they were
// given, and the first that matches runs its handler on the window:
//
//   ui::Driver driver;
//   driver.Expect(ui::Match::Template(IDD_SETTINGS), [](ui::Window& w) {
//     w.Type(IDC_NAME, "abc");
//     EXPECT_TRUE(w.Enabled(IDOK));
//     w.Click(IDOK);
//   });
//   driver.ExpectMessageBox("Please enter", IDOK);
//   EXPECT_EQ(dialog.DoModal(), IDOK);
//   driver.Verify();
//
// A handler may register further expectations and act (Click) in a way that
// opens a nested modal window: the nested window is handled from inside the
// click, and the click returns once it is gone.
//
// The driver fails the test (through ADD_FAILURE, or a sink the test gives)
// and closes the window when
//   - a window appears that no expectation matches (it is closed at once);
//   - a handled window stays open longer than the close time-out after its
//     handler returned;
//   - an expected window does not appear within its time-out while the
//     thread waits in a message loop (the innermost window the driver knows
//     is then closed, so that a hanging modal loop ends);
//   - Verify (or the destructor) finds expectations that never matched.
// All waits are bounded; nothing here measures speed.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

// Icons of a message box.
enum class BoxIcon { None, Stop, Question, Exclamation, Information, Other };
const char* ToString(BoxIcon icon);

// A window of the thread under test, read and driven through its controls.
// Reading a control that does not exist gives empty or false values; acting
// on one (or on a disabled or hidden one) fails the test.
class Window {
 public:
  Window() = default;
  explicit Window(HWND window) : m_hWnd(window) {}

  HWND Handle() const { return m_hWnd; }
  explicit operator bool() const { return m_hWnd != nullptr; }
  bool IsOpen() const;
  std::string ClassName() const;
  std::string Caption() const;
  HWND Owner() const;
  // The dialog template a framework dialog was made from; 0 for other windows.
  UINT TemplateId() const;
  bool IsDialog() const;  // class #32770
  // A system message box: a dialog whose text is the static control 0xFFFF.
  bool IsMessageBox() const;
  std::string MessageText() const;
  BoxIcon MessageIcon() const;
  // Visible push buttons, in tab order, as ids and as texts ("&" removed).
  std::vector<int> ButtonIds() const;
  std::vector<std::string> ButtonTexts() const;
  // A short description for failure messages: class, caption and text.
  std::string Describe() const;

  HWND Item(int id) const;
  bool Exists(int id) const { return Item(id) != nullptr; }
  std::string Text(int id) const;
  bool Enabled(int id) const;
  bool Visible(int id) const;
  // BST_CHECKED, BST_UNCHECKED or BST_INDETERMINATE; Checked tests BST_CHECKED.
  UINT CheckState(int id) const;
  bool Checked(int id) const { return CheckState(id) == BST_CHECKED; }
  // The control that has the keyboard focus (its id), 0 when none of this window's.
  int FocusedId() const;
  // The dialog's default push button id, 0 when none.
  int DefaultButton() const;
  // Items of a list box or combo box (by the control's class).
  std::vector<std::string> Items(int id) const;
  // Selected index of a single-selection list or combo box, -1 when none.
  int Selection(int id) const;
  // Selected indexes of a multiple-selection list box.
  std::vector<int> Selections(int id) const;
  std::string SelectedText(int id) const;
  // A tree view's items as paths of their texts joined by "\", depth first,
  // and the selected item's path (empty when none).
  std::vector<std::string> TreePaths(int id) const;
  std::string SelectedTreePath(int id) const;

  // Gives the control the focus and replaces its text, as typing would
  // (the parent receives EN_CHANGE).
  void Type(int id, const std::string& text);
  // Presses a button: it gets the focus and its parent the BN_CLICKED.
  void Click(int id);
  // Presses the visible button whose text (without "&") is text.
  void ClickButton(const std::string& text);
  // Sets a check box to the state by clicking it as often as needed.
  void Check(int id, bool checked = true);
  // Selects an item of a list box or combo box by index or by exact text and
  // notifies the parent (LBN_SELCHANGE / CBN_SELCHANGE).
  void Select(int id, int index);
  void Select(int id, const std::string& text);
  // Selects a tree view item by its path; the parent gets TVN_SELCHANGED.
  void SelectTreePath(int id, const std::string& path);
  // Answers a message box (or any dialog) with the button of that id.
  void Answer(int buttonId) { Click(buttonId); }
  // Presses Enter as the keyboard does: the key goes to the control with the
  // focus, and the window's own message loop turns it into a press of the
  // focused or the default button once the handler has returned.
  void PressEnter();
  // Ends the window: EndDialog(result) for a modal dialog, DestroyWindow
  // for a modeless one or another window.
  void Close(INT_PTR result = IDCANCEL);

  // Property sheets: the page in front, the number of pages (tabs), and
  // bringing a page to the front by index as a click on its tab would.
  Window CurrentPage() const;
  int PageCount() const;
  void SelectPage(int index);

  // Writes the window's picture as a 24-bit BMP file (for humans).
  bool SaveBitmap(const std::string& path) const;

 private:
  HWND RequireItem(int id, const char* action) const;
  HWND m_hWnd = nullptr;
};

// What a window must look like to meet an expectation. Empty fields match anything.
struct Match {
  std::string caption;            // exact caption
  UINT templateId = 0;            // framework dialog template
  std::string className;          // window class, e.g. "#32770"
  int messageBox = -1;            // 1: must be a message box, 0: must not be, -1: either
  std::string textContains;       // a message box's text contains this
  BoxIcon icon = BoxIcon::Other;  // a message box's icon; Other: any

  static Match Caption(const std::string& caption);
  static Match Template(UINT templateId);
  static Match Class(const std::string& className);
  // A message box whose text contains text (any text when empty).
  static Match Box(const std::string& textContains = std::string());
  Match& WithCaption(const std::string& text) {
    caption = text;
    return *this;
  }
  Match& WithIcon(BoxIcon value) {
    icon = value;
    return *this;
  }

  bool Matches(const Window& window) const;
  std::string Describe() const;
};

class Driver {
 public:
  using Handler = std::function<void(Window&)>;
  using FailureSink = std::function<void(const std::string&)>;

  // Installs the hook and timer on the calling thread. Windows already open
  // are left alone. A driver made while another lives on the thread stands
  // in front of it until it ends (every test runs under a watchdog driver).
  Driver();
  // Verifies, closes what the driver still knows to be open from expectations,
  // and removes the hook and timer.
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Time a window may take to appear (counted from the last progress: a
  // window appearing or a handler ending), and time a handled window may
  // stay open after its handler returned. 10 s each by default: generous,
  // since Wine on a loaded machine is slow, and only ever waited out when
  // something is wrong.
  void SetTimeouts(DWORD appearMs, DWORD closeMs);

  // Runs handler on the next new window that matches.
  Driver& Expect(const Match& match, Handler handler);
  // A message box whose text contains text, answered with the button.
  Driver& ExpectMessageBox(const std::string& textContains, int answer);
  // Like Expect, for a window that the code under test closes itself later
  // (a modeless progress window): it may stay open after the handler.
  Driver& ExpectOpen(const Match& match, Handler handler = nullptr);
  // Windows that may come, any number of times or not at all, and that the
  // code under test closes: each is given to handler (if any) and left alone.
  // A window that also meets an Expect or ExpectOpen goes to that first.
  Driver& Allow(const Match& match, Handler handler = nullptr);

  // Leaves a window alone (a test's own main window, a modeless dialog).
  void Ignore(HWND window);

  // Pumps the thread's messages until done() is true or timeoutMs passed;
  // returns whether done() became true.
  bool Pump(const std::function<bool()>& done, DWORD timeoutMs = 10000);
  // Pumps until a new window that matches appears (not given to an
  // expectation; the window is then left alone, like Ignore). An empty
  // Window and a failure when none appears in time.
  Window WaitFor(const Match& match, DWORD timeoutMs = 10000);

  // Fails for every expectation that has not matched yet and forgets them.
  void Verify();
  bool AllMet() const;
  // Where failures go (ADD_FAILURE by default).
  void SetFailureSink(FailureSink sink);
  // Failures reported so far.
  int FailureCount() const;

  // A driver that expects nothing and fails only for a window left open
  // longer than limitMs, which it then closes. Every test of an executable
  // that links the driver gets one (60 s) from a GoogleTest listener.
  static std::unique_ptr<Driver> Watchdog(DWORD limitMs);

  struct State;

 private:
  std::unique_ptr<State> m_state;
};

}  // namespace ui
