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
  if (msg.message == WM_QUIT)
    return true;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    return false;
  if (msg.message == WM_QUIT) {
    // Taken out between the two looks: put it back for the caller's loop.
    PostQuitMessage(static_cast<int>(msg.wParam));
    return true;
  }
  if (!IsDialogMessage(msg)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return false;
}
