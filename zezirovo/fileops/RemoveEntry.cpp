// Entry point of the IDE's file-removed event: offers to remove the file from
// the Corvid project, locking it for the user first when nobody holds it.
#include "fileops/FileListDialog.h"
#include "fileops/FileLocking.h"
#include "fileops/Lookups.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "framework/WaitCursor.h"
#include "ide/EntryPoints.h"
#include "session/Globals.h"
#include "support/AnsiText.h"

extern "C" void CDelRemovedFromDadorer(IdeHost* host) {
  fw::GuardedEntry([host] {
    // The IDE reports the files of a project it closes as removed.
    if (SkipNextRemoveEvent) {
      SkipNextRemoveEvent = false;
      return;
    }
    Session* session = OpenSession();
    if (!session || !host)
      return;
    session->m_pDadorer->PollForChanges(&ProductNotify, 0);
    std::string path = HostText(host->EventFileName());
    ScmFile* file = FindDadorerFile(session, path);
    if (!file)
      return;
    std::string name = FileNameOf(path);
    if (fw::QuestionBox(fw::FormatString(
            "Do you wish to remove file \"%s\" from the Source Control Dadorer ?", name.c_str())) !=
        IDYES)
      return;
    std::string holder = file->LockHolderName();
    bool lockedHere = false;
    if (holder.empty()) {
      lockedHere = true;
      if (!file->LockForUser(&ProductNotify, session->m_pUser, 0, "", 1)) {
        // Someone may have locked it since the question: the message says who.
        std::string text =
            fw::FormatString("File \"%s\" is not checked out to you. Remove failed.", name.c_str());
        session->m_pDadorer->PollForChanges(&ProductNotify, 0);
        std::string now = file->LockHolderName();
        fw::WarningBox(now.empty() || SameTextNoCase(now, session->m_pUser->EntityName())
                           ? text
                           : LockedByAnotherUser(text, now));
        return;
      }
    } else if (!SameTextNoCase(holder, session->m_pUser->EntityName())) {
      fw::WarningBox(LockedByAnotherUser(
          fw::FormatString("File \"%s\" is locked by another user. Remove failed.", name.c_str()),
          holder));
      return;
    }
    // A lock taken only for the removal does not outlive a removal that
    // failed: the file stays in the project as it was.
    auto giveBackLock = [&] {
      if (!lockedHere)
        return;
      try {
        file->UnlockForUser(&ProductNotify, session->m_pUser, 0, "");
      } catch (...) {
        fw::DiscardCurrentException();
      }
    };
    fw::WaitCursor wait;
    try {
      bool removed = file->RemoveFromDadorer(&ProductNotify, session->m_pUser, 0) != 0;
      wait.End();
      if (removed) {
        fw::PlainBox("File removed from project");
      } else {
        giveBackLock();
        fw::PlainBox("Unable to remove file from project");
      }
    } catch (ScmException* e) {
      wait.End();
      if (!e->IsReported())
        fw::WarningBox(e->ErrorString());
      e->Release();
      giveBackLock();
      fw::PlainBox("Unable to remove file from project");
    } catch (...) {
      wait.End();
      fw::DiscardCurrentException();
      giveBackLock();
      fw::StopBox("Unknown error");
    }
  });
}
