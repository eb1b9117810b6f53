// Entry point of the Check Out Files command.
#include "fileops/CheckOutFilesDialog.h"
#include "framework/EntryFrame.h"
#include "ide/EntryPoints.h"
#include "session/Globals.h"

extern "C" int CDelCheckOut(IdeHost* host) {
  return fw::GuardedEntry(0, [host] {
    if (!host)
      return 0;
    HWND parent = host->ParentWindow(0);
    if (!OpenSession())
      CDelOpenDadorer(host, 1);
    // Asked again because opening may not have produced a session. Without one, or without a file
    // list, the command reports 0.
    Session* session = OpenSession();
    if (!session || !g_pDadorerFileList)
      return 0;
    RefreshDadorerFileList(host, g_pDadorerFileList);
    session->m_pDadorer->PollForChanges(&ProductNotify, 0);
    CheckOutFilesDialog dialog(*session, *g_pDadorerFileList, parent);
    dialog.Run();
    while (!dialog.HandBackList.empty()) {
      host->NotifyFileChanged(0, dialog.HandBackList.front().c_str());
      dialog.HandBackList.pop_front();
    }
    // Counts check-outs, not distinct files: one file checked out in two presses counts twice.
    return dialog.CheckedOutCount;
  });
}
