/*
 * Runs the New Dadorer dialog with the caller's values filled in and passes on the project it
 * made, which the caller then owns; a cancel or an exception of any kind gives null.
 */
#include "connect/OpeningFlow.h"
#include "framework/EntryFrame.h"
#include "newproject/NewDadorerDialog.h"

ScmDadorer* CreateDadorerWithDialog(HWND parent, const std::string& name, const std::string& folder,
                                    int allowBrowse) {
  try {
    NewDadorerDialog dialog(parent, allowBrowse != 0);
    dialog.m_strNewWorkingDir = folder;
    dialog.m_strDadorerName = name;
    dialog.m_strFileName = name;
    if (dialog.DoModal() != IDOK)
      return nullptr;
    ScmDadorer* created = dialog.m_pDadorer;
    dialog.m_pDadorer = nullptr;  // the caller's now
    return created;
  } catch (...) {
    fw::DiscardCurrentException();
    return nullptr;
  }
}
