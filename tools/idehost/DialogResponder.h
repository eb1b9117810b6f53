// Answers the library's dialogs and message boxes while a script runs, so
// that nobody has to sit at the screen: a thread timer (it keeps firing in
// every modal loop of this thread) looks for dialog windows of this thread,
// reports each one, and applies the next armed answer, or closes a dialog
// nobody expected. A dialog that will not go away is forced closed after a
// bounded time, so a run never hangs on a window.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace idehost {

struct DialogAction {
  // Press posts the click and ends the answer (the dialog may go); Click
  // presses a button that keeps the dialog open (Check In, Lock) and waits
  // for its work, answering the windows that work shows with the next
  // expectations, then goes on with the answer's further actions.
  // Toggle gives the item `text` of check-list `id` the opposite of its
  // check, as a double click on it does.
  enum Kind { Press, SetText, Check, Click, Toggle };
  Kind kind = Press;
  int id = IDOK;
  std::string text;  // SetText
  int value = 0;     // Check: 0 or 1
};

struct DialogExpectation {
  std::string caption;  // exact caption, "*" for any dialog
  std::vector<DialogAction> actions;
  int line = 0;  // script line, for messages
};

class DialogResponder {
 public:
  using Sink = std::function<void(const std::string&)>;

  explicit DialogResponder(Sink sink);
  ~DialogResponder();
  DialogResponder(const DialogResponder&) = delete;
  DialogResponder& operator=(const DialogResponder&) = delete;

  void Arm(DialogExpectation e) { armed_.push_back(std::move(e)); }
  // Dialogs with this caption that are not message boxes (a progress
  // window the library closes itself) may come any number of times from now
  // on; they are reported and left alone.
  void Allow(const std::string& caption) { allowed_.push_back(caption); }
  // Expectations nobody met; they are dropped.
  std::vector<DialogExpectation> TakeUnmet();
  // True once a dialog came unexpected or could not be answered as armed.
  bool Failed() const { return failed_; }
  void ClearFailed() { failed_ = false; }

  // Milliseconds a dialog may stay open after it was answered or closed.
  static constexpr DWORD kCloseGraceMs = 3000;
  static constexpr UINT kPollMs = 50;

  // One pass over this thread's windows (the timer calls it).
  void Poll();

 private:
  struct Seen {
    DWORD firstTick = 0;
    DWORD actedTick = 0;
    int forceStage = 0;
    bool waited = false;
    bool allowed = false;
  };

  static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
  void Handle(HWND dlg, Seen& seen);
  void Answer(HWND dlg, const DialogExpectation& e);
  void CloseUnwanted(HWND dlg);
  void Force(HWND dlg, Seen& seen);

  Sink sink_;
  std::vector<DialogExpectation> armed_;
  std::vector<std::string> allowed_;
  std::map<HWND, Seen> seen_;
  bool failed_ = false;
  UINT_PTR timer_ = 0;
  bool polling_ = false;
  HWND clicking_ = nullptr;  // a dialog whose clicked button is at work
};

// "IDOK" -> 1, "IDYES" -> 6 ..., or a number; -1 when not a button name.
int ButtonId(const std::string& name);
std::string ButtonName(int id);

// Text of a window with line breaks written as \n, for one-line reports.
std::string WindowTextOneLine(HWND wnd);

}  // namespace idehost
