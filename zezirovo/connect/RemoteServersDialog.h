// Remote Servers (template 271): the whole server connection list, with
// New, Modify and Delete; every change is saved at once.
#pragma once

#include <string>

#include "framework/Dialog.h"
#include "projectlib/ProjectLibrary.h"

class RemoteServersDialog : public fw::Dialog {
 public:
  explicit RemoteServersDialog(HWND parent = nullptr);

  // Runs the dialog modally (IDOK or IDCANCEL). Changes made while it was
  // open are saved whichever button closed it.
  INT_PTR Run();

  // After OK: the record that was selected, owned by the server connection
  // list (none when nothing was selected). The caller copies it before it
  // does anything else with the list; CopyChosenConnection does that under
  // SessionLock and is false when there is none.
  ScmServerConnection* ChosenConnection() const { return m_pChosenConnection; }
  bool CopyChosenConnection(ScmServerConnection& copy) const;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int code, HWND control) override;

 private:
  void OnNew();
  void OnModify();
  void OnDelete();
  // Saves the list, refills the list box, selects `description` (none when
  // empty) and shows its details.
  void Refresh(const std::string& description);
  void FillList();
  void ShowDetails();
  std::string SelectedDescription() const;

  ScmServerConnection* m_pChosenConnection = nullptr;
  HWND m_hParent;
};
