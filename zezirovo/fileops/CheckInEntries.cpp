// Entry points of check-in: the Check In Files command and the check-in
// offer when the IDE closes the project.
#include <windows.h>

#include "fileops/CheckInFilesDialog.h"
#include "fileops/FileListDialog.h"
#include "fileops/Lookups.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/WaitCursor.h"
#include "ide/EntryPoints.h"
#include "session/Globals.h"

namespace {

// Asks at most once whether files are to be checked in: when the project
// holds an existing file of the IDE project that needs checking in, or the
// IDE project has an existing file that the project lacks and no exclude
// list names. Returns -1 when the user cancelled.
int OfferCheckIn(IdeHost* host, Session* session) {
  fw::WaitCursor wait;
  RefreshDadorerFileList(host, g_pDadorerFileList);
  FolderSubprojects lookups(session);
  for (auto it = g_pDadorerFileList->begin(); it != g_pDadorerFileList->end();) {
    DadorerFileEntry* entry = it->get();
    ++it;
    // One look at a project file's working file tells both whether it is
    // there and whether it changed.
    const FolderSubprojects::Found& found = lookups.ForFile(entry->path);
    ScmFile* file = found.FileOf(entry->path);
    bool exists = false;
    bool candidate = file && file->IsCheckInCandidate(exists) != 0;
    if (!exists && GetFileAttributesA(entry->path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      g_pDadorerFileList->Remove(entry);
      continue;
    }
    bool needsCheckIn =
        file ? candidate : !(found.subproject && IsExcluded(found.excludeList, entry->path));
    if (!needsCheckIn)
      continue;
    int answer = fw::QuestionBox("Do you want to check in files now ?", MB_YESNOCANCEL);
    wait.Restore();
    if (answer == IDCANCEL)
      return -1;
    if (answer == IDYES)
      CDelCheckIn(host);
    return 0;
  }
  return 0;
}

}  // namespace

extern "C" {

void CDelCheckIn(IdeHost* host) {
  fw::GuardedEntry([host] {
    if (!host)
      return;
    HWND parent = host->ParentWindow(0);
    if (!OpenSession())
      CDelOpenDadorer(host, 1);
    Session* session = OpenSession();
    if (!session || !g_pDadorerFileList)
      return;
    RefreshDadorerFileList(host, g_pDadorerFileList);
    session->m_pDadorer->PollForChanges(&ProductNotify, 0);
    CheckInFilesDialog dialog(*session, *g_pDadorerFileList, parent);
    dialog.Run();
    while (!dialog.HandBackList.empty()) {
      host->NotifyFileChanged(0, dialog.HandBackList.front().c_str());
      dialog.HandBackList.pop_front();
    }
  });
}

int CDelDadorerClosing(IdeHost* host) {
  return fw::GuardedEntry(0, [host] {
    if (Session* session = OpenSession(); session && host && g_pDadorerFileList) {
      if (OfferCheckIn(host, session) == -1)
        return -1;
      CloseOpenDadorer();
    }
    SkipNextRemoveEvent = true;
    return 0;
  });
}

}  // extern "C"
