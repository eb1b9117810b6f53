/*
 * Answers the dialogs of its own thread from a scripted list of expectations and reports each step
 * through a sink. A timer calls Poll, which also runs inside modal loops, as those dispatch timer
 * messages. Poll hands a new dialog to Handle, which allows it, answers it with the next
 * expectation or closes it as a failure; a dialog that stays open after that is forced shut in
 * stages. A Click can open further dialogs, so Poll may run again inside Answer, and the state
 * around that call is saved and restored.
 */
#include "DialogResponder.h"

#include <cstdlib>

namespace idehost {
namespace {

DialogResponder* g_active = nullptr;  // the timer procedure has no context

struct Button {
  const char* name;
  int id;
};
constexpr Button kButtons[] = {{"IDOK", IDOK},
                               {"IDCANCEL", IDCANCEL},
                               {"IDABORT", IDABORT},
                               {"IDRETRY", IDRETRY},
                               {"IDIGNORE", IDIGNORE},
                               {"IDYES", IDYES},
                               {"IDNO", IDNO},
                               {"IDCLOSE", IDCLOSE},
                               {"IDHELP", IDHELP},
                               {"IDTRYAGAIN", IDTRYAGAIN},
                               {"IDCONTINUE", IDCONTINUE}};

// "#32770" is the window class Windows gives to standard dialogs and message boxes. A name too
// long for the buffer is cut and cannot match.
bool IsDialog(HWND w) {
  char cls[16] = {};
  GetClassNameA(w, cls, sizeof cls);
  return lstrcmpA(cls, "#32770") == 0;
}

BOOL CALLBACK Collect(HWND w, LPARAM lp) {
  if (IsWindowVisible(w) && IsDialog(w))
    reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
  return TRUE;
}

struct ControlSearch {
  int id;
  HWND found;
};

BOOL CALLBACK FindVisibleControl(HWND w, LPARAM lp) {
  auto* search = reinterpret_cast<ControlSearch*>(lp);
  // Pages of a property sheet may reuse an id, so hidden controls are passed over; returning FALSE
  // ends the search at the first visible match.
  if (GetDlgCtrlID(w) == search->id && IsWindowVisible(w)) {
    search->found = w;
    return FALSE;
  }
  return TRUE;
}

// A control of the dialog by id; in a property sheet, where the controls
// sit on the page in front, the visible descendant with that id.
HWND FindControl(HWND dlg, int id) {
  if (HWND direct = GetDlgItem(dlg, id))
    return direct;
  ControlSearch search{id, nullptr};
  EnumChildWindows(dlg, FindVisibleControl, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

// Names match regardless of case; otherwise the whole text must be a number from 0 to 0xFFFF, and
// anything else gives -1. Base 0 accepts hexadecimal too, so "0x10" gives 16.
int ButtonId(const std::string& name) {
  for (const Button& b : kButtons)
    if (lstrcmpiA(b.name, name.c_str()) == 0)
      return b.id;
  // Needed because strtol reads an empty text as 0 with nothing left over, which would pass as a
  // valid id.
  if (name.empty())
    return -1;
  char* end = nullptr;
  long v = std::strtol(name.c_str(), &end, 0);
  return *end == '\0' && v >= 0 && v <= 0xFFFF ? static_cast<int>(v) : -1;
}

std::string ButtonName(int id) {
  for (const Button& b : kButtons)
    if (b.id == id)
      return b.name;
  return std::to_string(id);
}

std::string WindowTextOneLine(HWND wnd) {
  std::string out;
  if (!wnd)
    return out;
  int n = GetWindowTextLengthA(wnd);
  // The extra byte holds the terminator. The text is then cut to the count really copied, as the
  // reported length may be larger than the text.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(wnd, text.data(), n + 1)));
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r')
      continue;
    if (text[i] == '\n')
      out += "\\n";
    else
      out += text[i];
  }
  return out;
}

DialogResponder::DialogResponder(Sink sink) : sink_(std::move(sink)) {
  g_active = this;
  // A timer without a window calls its procedure when this thread dispatches messages, so nothing
  // is polled while the thread is busy elsewhere.
  timer_ = SetTimer(nullptr, 0, kPollMs, &DialogResponder::OnTimer);
}

DialogResponder::~DialogResponder() {
  if (timer_)
    KillTimer(nullptr, timer_);
  // A responder created later may have taken the slot, and it must stay active.
  if (g_active == this)
    g_active = nullptr;
}

// Swapping also disarms the responder: what is returned will no longer answer any dialog.
std::vector<DialogExpectation> DialogResponder::TakeUnmet() {
  std::vector<DialogExpectation> out;
  out.swap(armed_);
  return out;
}

void CALLBACK DialogResponder::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
  if (g_active)
    g_active->Poll();
}

void DialogResponder::Poll() {
  if (polling_)
    return;  // a report of ours may pump messages
  polling_ = true;
  std::vector<HWND> open;
  EnumThreadWindows(GetCurrentThreadId(), Collect, reinterpret_cast<LPARAM>(&open));
  // Closed dialogs are forgotten because Windows may reuse a handle, and a new dialog under an old
  // handle must count as fresh.
  for (auto it = seen_.begin(); it != seen_.end();) {
    if (!IsWindow(it->first))
      it = seen_.erase(it);
    else
      ++it;
  }
  for (HWND dlg : open) {
    if (dlg == clicking_)
      continue;  // its button's work is under way; the click answers it
    // The branches below are tried in order, and a dialog gets at most one of them per poll.
    auto [it, fresh] = seen_.try_emplace(dlg);
    if (fresh) {
      it->second.firstTick = GetTickCount();
      Handle(dlg, it->second);
    } else if (it->second.allowed) {
      continue;
    } else if (!IsWindowEnabled(dlg)) {
      it->second.waited = true;  // a box of its own is up (a failed check, a question)
      it->second.actedTick = GetTickCount();
    } else if (it->second.waited && !armed_.empty() &&
               (armed_.front().caption == "*" ||
                armed_.front().caption == WindowTextOneLine(dlg))) {
      // Back after its own box, and the script has a further answer for it.
      it->second.waited = false;
      it->second.actedTick = GetTickCount();
      sink_("dialog \"" + WindowTextOneLine(dlg) + "\" again");
      DialogExpectation e = std::move(armed_.front());
      armed_.erase(armed_.begin());
      Answer(dlg, e);
    } else if (GetTickCount() - it->second.actedTick > kCloseGraceMs) {
      // Answered, yet still open and not waiting on a box of its own.
      Force(dlg, it->second);
    }
  }
  polling_ = false;
}

void DialogResponder::Handle(HWND dlg, Seen& seen) {
  std::string caption = WindowTextOneLine(dlg);
  HWND text = GetDlgItem(dlg, 0xFFFF);  // the text of a message box
  std::string report = "dialog \"" + caption + "\"";
  if (text)
    report += ": \"" + WindowTextOneLine(text) + "\"";
  seen.actedTick = GetTickCount();
  // Only a dialog without a message text can be allowed, so a message box that shares the caption
  // of an allowed dialog is still reported and must be expected.
  for (const std::string& a : allowed_) {
    if (a == caption && !text) {
      seen.allowed = true;
      sink_(report + " (allowed)");
      return;
    }
  }
  sink_(report);
  // Only the front expectation is compared, so dialogs must appear in the scripted order; a
  // caption of "*" accepts whichever comes.
  if (!armed_.empty() && (armed_.front().caption == "*" || armed_.front().caption == caption)) {
    DialogExpectation e = std::move(armed_.front());
    // Removed before answering, because a click in Answer may open another dialog, whose poll must
    // find the next expectation in front.
    armed_.erase(armed_.begin());
    Answer(dlg, e);
    return;
  }
  // The front expectation stays armed, so it can still meet a later dialog or be returned by
  // TakeUnmet.
  failed_ = true;
  sink_(armed_.empty() ? "  not expected: closed"
                       : "  not the expected \"" + armed_.front().caption + "\": closed");
  CloseUnwanted(dlg);
}

void DialogResponder::Answer(HWND dlg, const DialogExpectation& e) {
  for (const DialogAction& a : e.actions) {
    // Looked up anew for each action, since an earlier one may have changed which controls are
    // visible.
    HWND ctl = FindControl(dlg, a.id);
    if (!ctl) {
      failed_ = true;
      sink_("  no control " + ButtonName(a.id) + " in this dialog: closed");
      CloseUnwanted(dlg);
      return;
    }
    switch (a.kind) {
      case DialogAction::SetText:
        SetWindowTextA(ctl, a.text.c_str());
        // A password edit shows dots on the screen; the report does too.
        sink_("  set " + std::to_string(a.id) + " to " +
              (GetWindowLongA(ctl, GWL_STYLE) & ES_PASSWORD ? "a password (hidden)"
                                                            : "\"" + a.text + "\""));
        break;
      case DialogAction::Check:
        SendMessageA(ctl, BM_SETCHECK, a.value ? BST_CHECKED : BST_UNCHECKED, 0);
        sink_("  check " + std::to_string(a.id) + " " + std::to_string(a.value));
        break;
      case DialogAction::Toggle: {
        // The -1 starts the search at the top of the list; the whole item must match, not just its
        // beginning.
        LRESULT index = SendMessageA(ctl, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(a.text.c_str()));
        if (index == LB_ERR) {
          failed_ = true;
          sink_("  no item \"" + a.text + "\" in list " + std::to_string(a.id) + ": closed");
          CloseUnwanted(dlg);
          return;
        }
        SendMessageA(ctl, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // Selecting by message sends the dialog no notification, so the double click is reported
        // to it by hand.
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(a.id, LBN_DBLCLK), reinterpret_cast<LPARAM>(ctl));
        sink_("  toggle " + std::to_string(a.id) + " \"" + a.text + "\"");
        break;
      }
      case DialogAction::Click: {
        sink_("  click " + ButtonName(a.id));
        // The windows the click opens are answered by the polls made inside
        // its modal loops, from the expectations armed after this one.
        bool outer = polling_;
        HWND outerClicking = clicking_;
        // SendMessage returns only when the button's work is done, including any modal dialog it
        // opens. Polling must be possible again meanwhile, or that dialog would wait forever,
        // while `clicking_` keeps those polls off this one.
        polling_ = false;
        clicking_ = dlg;
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(a.id, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
        polling_ = outer;
        clicking_ = outerClicking;
        // Looked up afresh because a poll during the click may have erased the entry. Resetting
        // the tick starts the grace period from the end of the click.
        if (auto it = seen_.find(dlg); it != seen_.end()) {
          it->second.actedTick = GetTickCount();
          it->second.waited = false;
        }
        // The click may have closed the dialog, and the remaining actions then have no window to
        // act on.
        if (!IsWindow(dlg))
          return;
        break;
      }
      case DialogAction::Press:
        sink_("  press " + ButtonName(a.id));
        // Posted and not sent, so this poll finishes before the dialog handles the button.
        PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(a.id, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
        return;  // the dialog is going; later actions would find it gone
    }
  }
}

void DialogResponder::CloseUnwanted(HWND dlg) {
  PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void DialogResponder::Force(HWND dlg, Seen& seen) {
  failed_ = true;
  // Each stage restarts the grace period, so the dialog gets time to go before the next, harsher
  // one: a cancel command, then EndDialog, then DestroyWindow.
  seen.actedTick = GetTickCount();
  switch (seen.forceStage++) {
    case 0:
      sink_("dialog \"" + WindowTextOneLine(dlg) + "\" is still open: cancelled");
      CloseUnwanted(dlg);
      break;
    case 1:
      sink_("dialog \"" + WindowTextOneLine(dlg) + "\" is still open: ended");
      EndDialog(dlg, IDCANCEL);
      break;
    default:
      sink_("dialog \"" + WindowTextOneLine(dlg) + "\" is still open: destroyed");
      DestroyWindow(dlg);
      break;
  }
}

}  // namespace idehost
