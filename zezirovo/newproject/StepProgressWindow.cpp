#include "newproject/StepProgressWindow.h"

#include <commctrl.h>

#include "framework/Resources.h"
#include "res/newproject_res.h"

StepProgressWindow::StepProgressWindow(HWND owner, bool twoLines, bool hideCancel)
    : fw::Dialog(twoLines ? IDD_STEP_PROGRESS : IDD_STEP_PROGRESS_ONE_LINE),
      m_hOwner(owner),
      m_bTwoLines(twoLines),
      m_bHideCancel(hideCancel) {}

StepProgressWindow::~StepProgressWindow() {
  DestroyWindow();
}

bool StepProgressWindow::Show(const std::string& caption, const std::string& firstLine, int steps) {
  m_bActive = true;
  m_strCaption = caption;
  m_strFirstLine = firstLine;
  m_strSecondLine.clear();
  m_nSteps = steps > 0 ? steps : 1;
  m_nPosition = 0;
  if (!Create(m_hOwner))
    return false;
  ShowWindow(m_hWnd, SW_SHOWNORMAL);
  UpdateWindow(m_hWnd);
  return true;
}

bool StepProgressWindow::OnInitDialog() {
  fw::Dialog::OnInitDialog();
  int frameId = IDC_STEP_FRAME;
  if (m_bHideCancel) {
    ShowItem(IDCANCEL, false);
    ShowItem(IDC_STEP_FRAME, false);
    frameId = IDC_STEP_WIDE_FRAME;
  } else {
    ShowItem(IDC_STEP_WIDE_FRAME, false);
  }
  HWND frame = GetItem(frameId);
  SetWindowPos(frame, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  CenterWindow(GetDesktopWindow());
  SetItemText(IDC_STEP_FIRST_LINE, m_strFirstLine);
  if (m_bTwoLines)
    SetItemText(IDC_STEP_SECOND_LINE, m_strSecondLine);
  SetCaption(m_strCaption);
  // The bar lies over the frame, inside the frame's rectangle.
  RECT rc;
  GetWindowRect(frame, &rc);
  MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
  m_hProgressBar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE | WS_BORDER,
                                   rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, m_hWnd,
                                   nullptr, fw::ResourceInstance(), nullptr);
  if (m_hProgressBar) {
    SendMessageA(m_hProgressBar, PBM_SETRANGE32, 0, m_nSteps);
    SendMessageA(m_hProgressBar, PBM_SETSTEP, 1, 0);
    SendMessageA(m_hProgressBar, PBM_SETPOS, 0, 0);
  }
  return false;  // the window does not take the focus from its owner
}

void StepProgressWindow::SetLines(const std::string& firstLine, const std::string& secondLine) {
  m_strFirstLine = firstLine;
  m_strSecondLine = secondLine;
  ++m_nPosition;
  if (!m_hWnd)
    return;
  SetItemText(IDC_STEP_FIRST_LINE, m_strFirstLine);
  if (m_bTwoLines)
    SetItemText(IDC_STEP_SECOND_LINE, m_strSecondLine);
  if (m_hProgressBar)
    SendMessageA(m_hProgressBar, PBM_STEPIT, 0, 0);
  if (m_bActive)
    PumpWaiting();
}

// The paint messages of every window, then what waits for this window
// (Cancel among it). Bounded: a window that never validates its paint
// region cannot keep the work waiting.
void StepProgressWindow::DispatchPaintAndOwn() {
  MSG msg;
  for (int i = 0; i < 200 && PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i)
    DispatchMessageA(&msg);
  while (m_hWnd && PeekMessageA(&msg, m_hWnd, 0, 0, PM_REMOVE)) {
    if (!IsDialogMessage(msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

// As IsActive, and the timers too; input meant for other windows stays
// queued until the work is done, so the host cannot start another command
// in the middle of it.
void StepProgressWindow::PumpWaiting() {
  DispatchPaintAndOwn();
  MSG msg;
  for (int i = 0; i < 50 && PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE); ++i)
    DispatchMessageA(&msg);
}

bool StepProgressWindow::IsActive() {
  if (m_bActive && m_hWnd)
    DispatchPaintAndOwn();
  return m_bActive;
}

void StepProgressWindow::OnCancel() {
  // The window stays: the work ends after its current step and its owner
  // destroys the window.
  if (!m_bHideCancel)
    m_bActive = false;
}
