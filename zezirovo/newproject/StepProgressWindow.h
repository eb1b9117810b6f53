// The modeless window shown while a subproject tree is created: one or two
// text lines, a progress bar that advances one step per SetLines, and a
// Cancel button that asks the work to stop after its current step.
#pragma once

#include <windows.h>

#include <string>

#include "framework/Dialog.h"

class StepProgressWindow : public fw::Dialog {
 public:
  // owner: none for the New Dadorer flow. twoLines: the two-line template
  // (228) rather than the one-line one (216). hideCancel: no Cancel button
  // and the wide frame for the bar.
  StepProgressWindow(HWND owner, bool twoLines, bool hideCancel);
  ~StepProgressWindow() override;

  // Creates and shows the window; false when it could not be made (the work
  // then goes on without a window).
  bool Show(const std::string& caption, const std::string& firstLine, int steps);

  // Shows the two lines, advances the bar one step and, while active, lets
  // waiting messages through so that the window paints and Cancel works.
  void SetLines(const std::string& firstLine, const std::string& secondLine);

  // Handles the paint messages waiting, then the progress window's own
  // messages, and answers whether the user has not cancelled.
  bool IsActive();

  const std::string& FirstLine() const { return m_strFirstLine; }
  const std::string& SecondLine() const { return m_strSecondLine; }
  int Position() const { return m_nPosition; }

 protected:
  bool OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override {}

 private:
  void DispatchPaintAndOwn();
  void PumpWaiting();

  HWND m_hOwner;
  bool m_bActive = false;
  bool m_bTwoLines;
  bool m_bHideCancel;
  std::string m_strCaption;
  std::string m_strFirstLine;
  std::string m_strSecondLine;
  int m_nSteps = 0;
  int m_nPosition = 0;
  HWND m_hProgressBar = nullptr;
};
