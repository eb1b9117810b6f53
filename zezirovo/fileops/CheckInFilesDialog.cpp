/*
 * Works through the project file list: FillCheckInList turns it into ticked and unticked items,
 * and CheckInSelected hands the ticked ones one by one to CheckInOne, whose false result stops the
 * run. The list is filled at start-up and again after each press, so the ticks follow the new
 * state of the files. During a press m_pPress points to a local change set; CheckInOne opens it
 * just before changing the project, and BeforeUserWaits commits it ahead of a box and at the end
 * of the run. Files of the project and files it lacks take separate paths through CheckInOne.
 */
#include "fileops/CheckInFilesDialog.h"

#include <iterator>

#include "fileops/FileLocking.h"
#include "fileops/Lookups.h"
#include "fileops/PressChangeSet.h"
#include "fileops/WorkstationOptions.h"
#include "fileops/YesToAllPrompt.h"
#include "framework/DataExchange.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "framework/WaitCursor.h"
#include "newproject/AddSubprojectForFolder.h"
#include "properties/HelpTopics.h"
#include "res/fileops_res.h"
#include "session/DadorerFileList.h"
#include "session/Globals.h"
#include "session/Session.h"

namespace {

std::vector<std::pair<int, DWORD>> CheckInHelpIds() {
  std::vector<std::pair<int, DWORD>> ids;
  for (int id : {IDC_CHECKIN_FORCE_OMEGA, IDC_CHECKIN_PERMANENT, IDC_CHECKIN_DUPLICATE_OK,
                 IDC_CHECKIN_KEEP_LOCKED, IDC_CHECKIN_READ_ONLY, IDC_CHECKIN_FILES,
                 IDC_CHECKIN_COMMENT, IDC_FILES_UNLOCK})
    ids.emplace_back(id, ControlHelpContext(IDD_CHECK_IN_FILES, id));
  return ids;
}

// A folder of that name counts as existing too, and any failure of the call counts as absent.
bool FileExistsOnDisk(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

CheckInFilesDialog::CheckInFilesDialog(Session& session, DadorerFileList& fileList, HWND parent)
    : FileListDialog(IDD_CHECK_IN_FILES, IDC_CHECKIN_FILES, session, fileList, parent,
                     CheckInHelpIds()) {}

void CheckInFilesDialog::DoDataExchange(fw::DataExchange& dx) {
  dx.ListString(IDC_CHECKIN_FILES, m_strCurrentPath);
  dx.Text(IDC_CHECKIN_COMMENT, m_strComment);
  dx.Check(IDC_CHECKIN_DUPLICATE_OK, m_bDuplicateOk);
  dx.Check(IDC_CHECKIN_PERMANENT, m_bPermanent);
  dx.Check(IDC_CHECKIN_FORCE_OMEGA, m_bForceOmega);
  dx.Check(IDC_CHECKIN_KEEP_LOCKED, m_bKeepLocked);
  dx.Check(IDC_CHECKIN_READ_ONLY, m_bMarkReadOnly);
}

// The two options get their defaults before the base call. Filling must come after it, because the
// base attaches m_fileListBox to its control.
bool CheckInFilesDialog::OnInitDialog() {
  ReadWorkstationOptions();
  m_bKeepLocked = KeepLockedDefault;
  m_bMarkReadOnly = UnlockReadOnlyDefault;
  FileListDialog::OnInitDialog();
  if (FillCheckInList() == 0) {
    fw::PlainBox("No files to check in");
    EndDialog(IDOK);
  }
  return true;
}

// UpdateData comes first so that the press works with the options as they stand on screen. The
// base OnOK is not called, which keeps the dialog open for another press.
void CheckInFilesDialog::OnOK() {
  UpdateData(true);
  CheckInSelected();
  FillCheckInList();
}

bool CheckInFilesDialog::OnCommand(int id, int code, HWND) {
  return HandleListCommand(id, code, IDC_CHECKIN_SELECT_ALL, IDC_CHECKIN_UNSELECT);
}

int CheckInFilesDialog::FillCheckInList() {
  fw::WaitCursor wait;
  std::vector<ListedFile> listed;
  listed.reserve(m_fileList.Count());
  FolderSubprojects lookups(&m_session);
  for (auto it = m_fileList.begin(); it != m_fileList.end();) {
    DadorerFileEntry* entry = it->get();
    ++it;  // the entry may go below
    const FolderSubprojects::Found& found = lookups.ForFile(entry->path);
    // An exclude list applies only where the folder has a subproject. It is consulted before the
    // project's own files, so an excluded file is dropped even when the project holds it.
    if (found.subproject && IsExcluded(found.excludeList, entry->path)) {
      m_fileList.Remove(entry);
      continue;
    }
    // A file of the project: the look at its working file that decides
    // whether it changed also tells whether it is there (once more from
    // the disk when the project library could not read it).
    ScmFile* file = found.FileOf(entry->path);
    // These starting values serve a file the project lacks: exists stays false, so the disk
    // decides, and a file found there is listed ticked. An unchanged project file ends with exists
    // true and candidate false, so it is listed unticked without a second look at the disk.
    bool exists = false;
    bool candidate = true;
    if (file)
      candidate = file->IsCheckInCandidate(exists) != 0;
    if (!exists && !FileExistsOnDisk(entry->path)) {
      m_fileList.Remove(entry);
      continue;
    }
    listed.emplace_back(entry, candidate);
  }
  // Until this call the list box may still point to entries removed above, so nothing may read its
  // items in between.
  ShowListing(listed);
  return static_cast<int>(listed.size());
}

void CheckInFilesDialog::CheckInSelected() {
  fw::WaitCursor wait;
  int count = m_fileListBox.Count();
  if (count <= 0)
    return;
  m_strComment = GetItemText(IDC_CHECKIN_COMMENT);
  // The whole press is one change set, committed before any box waits.
  PressChangeSet press(m_session.m_pDadorer);
  // The pointer refers to a local object. forget is declared after press and so destroyed before
  // it, which clears m_pPress on every way out before the change set goes away.
  m_pPress = &press;
  struct Forget {
    FileListDialog& dialog;
    ~Forget() { dialog.m_pPress = nullptr; }
  } forget{*this};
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
      goOn = CheckInOne();
    } catch (ScmException* e) {
      // The refused change undid itself; the files before it stay done.
      BeforeUserWaits();
      // The text is shown only if nobody has shown it yet, and it must be read before Release,
      // after which e is not used.
      if (!e->IsReported())
        fw::StopBox(e->ErrorString());
      e->Release();
      goOn = fw::QuestionBox(fw::FormatString("Unable to check file \"%s\" \n\ninto project. "
                                              "\n\nDo you want to continue ?",
                                              m_strCurrentPath.c_str())) == IDYES;
    } catch (...) {
      fw::DiscardCurrentException();
      BeforeUserWaits();
      goOn = fw::QuestionBox(fw::FormatString("Unknown error checking file \"%s\" \n\ninto "
                                              "project. \n\nDo you want to continue ?",
                                              m_strCurrentPath.c_str())) == IDYES;
    }
    // Stopping does not take back earlier files: the call commits what the open change set holds.
    // It does nothing when the set was already committed for a box.
    if (!goOn) {
      BeforeUserWaits();
      return;
    }
  }
  BeforeUserWaits();
  if (!anyChecked)
    fw::WarningBox("No files selected.");
}

// The result says whether to go on, not whether the file was checked in: a file the user skips
// also gives true. path refers to m_strCurrentPath itself, so nothing called from here may assign
// that member while path is in use.
bool CheckInFilesDialog::CheckInOne() {
  const std::string& path = m_strCurrentPath;
  ScmFile* file = FindDadorerFile(&m_session, path);
  if (!file) {
    if (!YesToAllChosen) {
      BeforeUserWaits();
      YesToAllPrompt prompt(fw::FormatString(
          "Unable to Find File ''%s'' ... in Dadorer.\nDo you want to Add File ?", path.c_str()));
      prompt.Run();
      // Stored before the other answers are looked at. Yes to All spares later files the prompt,
      // in later presses too, while No skips just this file and Cancel ends the run.
      YesToAllChosen = prompt.m_bYesToAll;
      if (prompt.m_bCancel)
        return false;
      if (prompt.m_bNo)
        return true;
    }
    // Opened after the prompt, so the set is not held while the user thinks, and before the
    // lookup, so that a subproject created for the folder belongs to the same set as its file.
    m_pPress->Open();
    ScmSubproject* subproject =
        FindSubprojectForFolder(&m_session, m_session.m_pDadorer, FolderOf(path));
    // A new subproject keeps the default folder and an empty workFolder. An existing one with
    // ForceDefaultWorkDir() of 0 gets the file's own folder: for "C:\w\a.cpp" FolderOf gives
    // "C:\w", and the backslash it cut off is put back to make "C:\w\".
    bool forceDefault = true;
    std::string workFolder;
    if (!subproject) {
      subproject = AddSubprojectForFolder(&m_session, path);
    } else {
      forceDefault = subproject->ForceDefaultWorkDir() != 0;
      if (!forceDefault)
        workFolder = FolderOf(path) + "\\";
    }
    // A newly added file is never unlocked here: Keep file(s) locked decides.
    m_session.m_pDadorer->AddFile(&ProductNotify, m_session.m_pUser, subproject, FileNameOf(path),
                                  forceDefault ? 1 : 0, workFolder, m_strComment, "", 0, 0,
                                  m_bForceOmega ? 1 : 0, m_bKeepLocked ? 1 : 0, 0, 0, 1);
    return true;
  }
  // Someone checked in since this working file's revision (or its revision
  // is unknown): the project library asks whether to check in over it. That
  // question comes before the change set, since nothing inside a set asks;
  // No leaves the file as it is.
  if (!file->CheckedInSinceBase().empty()) {
    BeforeUserWaits();
    if (!file->ConfirmCheckInBase(&ProductNotify))
      return true;
  }
  m_pPress->Open();
  int done = file->CheckInFile(&ProductNotify, m_session.m_pUser, 2, m_bPermanent ? 1 : 0, 0,
                               m_bForceOmega ? 1 : 0, 1, m_bDuplicateOk ? 1 : 0, m_strComment, "",
                               "", 0, ScmDateTime::Unset());
  // A zero result ends the work on this file but not the run, and leaves its lock alone.
  if (!done || m_bKeepLocked)
    return true;
  // Runs with the change set still open; UnlockOneFile commits it through BeforeUserWaits only if
  // it has to ask. False means that the user chose Cancel there.
  if (!UnlockOneFile(*this, file))
    return false;
  std::string companionPath = CompanionFile(path);
  if (companionPath.empty())
    return true;
  ScmFile* companion = FindDadorerFile(&m_session, companionPath);
  // The companion is only unlocked here, not checked in. One that still needs checking in keeps
  // its lock, and one the project lacks is passed over.
  if (companion && !companion->IsCheckInCandidate())
    return UnlockOneFile(*this, companion);
  return true;
}
