#include "fileops/ProgressWindow.h"

#include "framework/MessageBoxes.h"
#include "res/fileops_res.h"

std::atomic<bool> ListingFailed{false};
std::atomic<bool> ListingDone{false};

ProgressWindow::ProgressWindow(HWND owner) : fw::Dialog(IDD_PROGRESS_WINDOW) {
  Create(owner);
}

void ProgressWindow::SetMessage(const std::string& text) {
  SetItemText(IDC_PROGRESS_TEXT, text);
}

bool ProgressWindow::OnInitDialog() {
  fw::Dialog::OnInitDialog();
  SetCaption(fw::AppTitle());
  CenterWindow(GetDesktopWindow());
  return true;
}

void ProgressWindow::OnCancel() {
  ListingFailed = true;
  ListingDone = true;
}

bool ProgressWindow::IsWaitOver() {
  if (ListingDone)
    return true;
  MSG msg;
  long count = 0;
  while (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (!OnIdle(count++))
      return false;
  }
  return !PumpWaitingMessage();
}

bool ProgressWindow::PumpWaitingMessage() {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
    return true;
  if (msg.message == WM_QUIT)
    return false;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    return true;
  if (msg.message == WM_QUIT) {
    // Taken out between the two looks: put it back for the caller's loop.
    PostQuitMessage(static_cast<int>(msg.wParam));
    return false;
  }
  if (!IsDialogMessage(msg)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

void ProgressWindow::WaitForWorkOrMessage(HANDLE work) {
  // MWMO_INPUTAVAILABLE: a message already looked at but still waiting
  // ends the sleep too, so nothing waits unseen in the queue.
  MsgWaitForMultipleObjectsEx(work ? 1 : 0, work ? &work : nullptr, INFINITE, QS_ALLINPUT,
                              MWMO_INPUTAVAILABLE);
}
