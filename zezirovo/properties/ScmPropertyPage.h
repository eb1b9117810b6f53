// The library's property page: a page of a sheet that edits a model object
// living outside the pages. The sheet asks each page to load its members
// from the model before it is shown and to store them back after OK.
#pragma once

#include "framework/PropertyPage.h"

class ScmPropertySheet;

class ScmPropertyPage : public fw::PropertyPage {
 public:
  explicit ScmPropertyPage(UINT templateId);

  // Copy the model's values into the page's members / the members into the
  // model. The base does nothing.
  virtual void LoadPage() {}
  virtual void StorePage() {}

  // The user changed a value: remember it and enable the sheet's OK button.
  void MarkModified();

  ScmPropertySheet* GetSheet() const { return m_pSheet; }
  // The sheet's mode: which kind of model the pages serve.
  int GetMode() const;

  UINT m_nTemplateId;
  ScmPropertySheet* m_pSheet = nullptr;
  bool m_bActive = false;
  bool m_bModified = false;

 protected:
  bool OnSetActive() override;
  bool OnKillActive() override;
  // The page's help topic: the one of its dialog template.
  void OnHelp() override;
  // Filling the controls is no change of the user's.
  void OnInitDone() override { m_bModified = false; }
};
