/*
 * Lists the files the project holds and writes the ticked ones to their working folders.
 * FillCheckOutList builds the items at start-up and after each press; CheckOutSelected passes the
 * ticked ones to CheckOutOne, which checks out, then locks if asked, and returns false when the
 * user wants to stop. No change set is put in m_pPress here, so the BeforeUserWaits calls inside
 * the shared locking code do nothing. Names for the IDE gather in HandBackList and the total in
 * CheckedOutCount, both kept across presses.
 */
#include "fileops/CheckOutFilesDialog.h"

#include "fileops/FileLocking.h"
#include "fileops/Lookups.h"
#include "fileops/WorkstationOptions.h"
#include "framework/DataExchange.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "framework/WaitCursor.h"
#include "properties/HelpTopics.h"
#include "res/fileops_res.h"
#include "session/DadorerFileList.h"
#include "session/Globals.h"
#include "support/AnsiText.h"
#include "session/Session.h"

namespace {

std::vector<std::pair<int, DWORD>> CheckOutHelpIds() {
  std::vector<std::pair<int, DWORD>> ids;
  for (int id : {IDC_CHECKOUT_LOCK, IDC_CHECKOUT_FILES, IDC_CHECKOUT_SELECT_ALL,
                 IDC_CHECKOUT_UNSELECT, IDC_FILES_LOCK, IDC_CHECKOUT_READ_ONLY})
    ids.emplace_back(id, ControlHelpContext(IDD_CHECK_OUT_FILES, id));
  // The Unlock button shares its topic with the one of Check In Files.
  ids.emplace_back(IDC_FILES_UNLOCK, ControlHelpContext(IDD_CHECK_IN_FILES, IDC_FILES_UNLOCK));
  return ids;
}

}  // namespace

CheckOutFilesDialog::CheckOutFilesDialog(Session& session, DadorerFileList& fileList, HWND parent)
    : FileListDialog(IDD_CHECK_OUT_FILES, IDC_CHECKOUT_FILES, session, fileList, parent,
                     CheckOutHelpIds()) {}

void CheckOutFilesDialog::DoDataExchange(fw::DataExchange& dx) {
  dx.ListString(IDC_CHECKOUT_FILES, m_strCurrentPath);
  dx.Check(IDC_CHECKOUT_LOCK, m_bLockOnCheckOut);
  dx.Check(IDC_CHECKOUT_READ_ONLY, m_bMarkReadOnly);
}

// The base call attaches m_fileListBox, so the list can be filled only after it. An empty list
// ends the dialog at once, after a message.
bool CheckOutFilesDialog::OnInitDialog() {
  ReadWorkstationOptions();
  m_bLockOnCheckOut = LockOnCheckOutDefault;
  m_bMarkReadOnly = UnlockReadOnlyDefault;
  FileListDialog::OnInitDialog();
  if (FillCheckOutList() == 0) {
    fw::PlainBox("There are no files to be checked out");
    EndDialog(IDOK);
  }
  return true;
}

// The options are read from the controls before the work starts. Without a call to the base OnOK
// the dialog stays open and shows the rebuilt list.
void CheckOutFilesDialog::OnOK() {
  UpdateData(true);
  CheckOutSelected();
  FillCheckOutList();
}

bool CheckOutFilesDialog::OnCommand(int id, int code, HWND) {
  return HandleListCommand(id, code, IDC_CHECKOUT_SELECT_ALL, IDC_CHECKOUT_UNSELECT);
}

int CheckOutFilesDialog::FillCheckOutList() {
  fw::WaitCursor wait;
  std::vector<ListedFile> listed;
  listed.reserve(m_fileList.Count());
  FolderSubprojects lookups(&m_session);
  for (auto it = m_fileList.begin(); it != m_fileList.end();) {
    DadorerFileEntry* entry = it->get();
    ++it;  // the entry may go below
    const FolderSubprojects::Found& found = lookups.ForFile(entry->path);
    if (found.subproject && IsExcluded(found.excludeList, entry->path)) {
      m_fileList.Remove(entry);
      continue;
    }
    ScmFile* file = found.FileOf(entry->path);
    // A file the project lacks is left out of the list box but stays in m_fileList, unlike an
    // excluded one. With one excluded, one unknown and one held file, the box shows 1 item and
    // m_fileList keeps 2. The disk is not consulted, so a held file without a working copy is
    // listed as well.
    if (!file)
      continue;
    listed.emplace_back(entry, file->IsCheckOutCandidate(0) != 0);
  }
  ShowListing(listed);
  return static_cast<int>(listed.size());
}

void CheckOutFilesDialog::CheckOutSelected() {
  fw::WaitCursor wait;
  int count = m_fileListBox.Count();
  // A count of 0 passes: the loop does not run and the warning at the end appears.
  if (count < 0)
    return;
  bool anyChecked = false;
  for (int i = 0; i < count; ++i) {
    if (!m_fileListBox.Check(i))
      continue;
    // A box shown for an earlier item may have changed the cursor.
    wait.Restore();
    anyChecked = true;
    DadorerFileEntry* entry = EntryAt(i);
    m_strCurrentPath = entry ? entry->path : std::string();
    bool goOn = true;
    try {
      goOn = CheckOutOne();
    } catch (ScmException* e) {
      // The wait cursor is ended before the boxes below; Restore brings it back for the next
      // ticked item.
      wait.End();
      if (!e->IsReported())
        fw::StopBox(e->ErrorString());
      e->Release();
      goOn = fw::QuestionBox(fw::FormatString("Unable to check out \"%s\"\n\nfrom "
                                              "Dadorer.\n\nDo you want to continue ?",
                                              m_strCurrentPath.c_str())) == IDYES;
    } catch (...) {
      wait.End();
      fw::DiscardCurrentException();
      goOn = fw::QuestionBox(fw::FormatString("Unknown error while checking out file "
                                              "\"%s\"\n\nDo you want to continue ?",
                                              m_strCurrentPath.c_str())) == IDYES;
    }
    if (!goOn)
      return;
  }
  if (!anyChecked)
    fw::WarningBox("No files selected.");
}

// True means go on with the next file, whether or not this one was checked out; false comes from
// Cancel in one of the boxes, here or in LockOneFile.
bool CheckOutFilesDialog::CheckOutOne() {
  const std::string path = m_strCurrentPath;
  ScmFile* file = FindDadorerFile(&m_session, path);
  if (!file) {
    return fw::AppMessageBox(fw::FormatString("File \"%s\"\n\nnot found in Dadorer.", path.c_str()),
                             MB_OKCANCEL | MB_ICONEXCLAMATION) != IDCANCEL;
  }
  ScmUser* user = file->DadorerUser();
  std::string holder = file->LockHolderName();
  // Another user's lock stands in the way only when this check-out is to lock as well; otherwise
  // the file is still checked out. Names are compared without regard to case, so holder "BUILD"
  // matches user "build". A null user has an empty name, which makes every holder someone else.
  if (!holder.empty() && m_bLockOnCheckOut &&
      !SameTextNoCase(holder, user ? user->EntityName() : std::string())) {
    return fw::AppMessageBox(
               LockedByAnotherUser(
                   fw::FormatString("File \"%s\"\n\nis locked by another user. Checkout failed.",
                                    path.c_str()),
                   holder),
               MB_OKCANCEL | MB_ICONEXCLAMATION) != IDCANCEL;
  }
  // A working file with work of its own is not overwritten without the
  // user's word: the project library asks through ProductNotify, and No
  // leaves the file as it is (the check-out then returns false).
  if (!file->CheckOutFile(&ProductNotify, user, 2, 0, "", ScmDateTime::Unset(), 0, 0, "", 0))
    return true;
  // Locking follows the check-out, so a file whose check-out returned false is not locked.
  // LockOneFile hands the name back itself when it takes a lock; without locking, that is done
  // here.
  if (m_bLockOnCheckOut) {
    if (!LockOneFile(*this, file))
      return false;
    std::string companionPath = CompanionFile(path);
    if (!companionPath.empty()) {
      // The companion is locked along with the file but not checked out; if the project lacks it,
      // nothing is asked.
      if (ScmFile* companion = FindDadorerFile(&m_session, companionPath))
        if (!LockOneFile(*this, companion))
          return false;
    }
  } else {
    HandBack(path);
  }
  if (!m_fileList.Find(path))
    m_fileList.Append(path, 1, "");
  // Reached only after a successful check-out and when no lock step stopped the run, so skipped
  // files do not count.
  ++CheckedOutCount;
  return true;
}
