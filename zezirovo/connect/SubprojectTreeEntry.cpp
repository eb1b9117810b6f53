// Entry point of the Select Subproject tree.
#include "connect/SubprojectTreeDialog.h"
#include "framework/EntryFrame.h"
#include "ide/EntryPoints.h"
#include "session/Globals.h"

extern "C" void CDelSelectSubproject() {
  fw::GuardedEntry([] {
    Session* session = OpenSession();
    if (!session)
      return;
    SubprojectTreeDialog dialog(session->m_pDadorer);
    dialog.m_strSelectedPath = std::string();
    // The choice has no effect outside the dialog.
    dialog.DoModal(nullptr);
  });
}
