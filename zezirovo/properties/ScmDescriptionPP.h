// A page with one multi-line description text.
#pragma once

#include <string>

#include "properties/ScmPropertyPage.h"

// The derived page supplies the template, which must contain the IDC_DESCRIPTION_TEXT edit.
class ScmDescriptionPP : public ScmPropertyPage {
 public:
  explicit ScmDescriptionPP(UINT templateId);

  // In characters, without the terminating null.
  static constexpr size_t kMaxDescription = 255;

  std::string m_strDescription;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(fw::DataExchange& dx) override;
  bool OnCommand(int id, int code, HWND control) override;
};
