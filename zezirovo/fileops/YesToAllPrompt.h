// The Yes / No / Yes to All / Cancel question of batch operations.
#pragma once

#include <string>

#include "framework/Dialog.h"

class YesToAllPrompt : public fw::Dialog {
 public:
  explicit YesToAllPrompt(const std::string& message, HWND parent = nullptr);

  // Runs the question modally; afterwards exactly one of the four answers
  // below is set. The caller reads them, not the result.
  INT_PTR Run();

  std::string m_strMessage;
  bool m_bYes = false;
  bool m_bNo = false;
  bool m_bYesToAll = false;
  bool m_bCancel = false;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnCommand(int id, int code, HWND control) override;

 private:
  void Answer(bool& which, INT_PTR result);
  HWND m_hParent;
};
