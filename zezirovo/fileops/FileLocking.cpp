#include "fileops/FileLocking.h"

#include <windows.h>

#include "fileops/FileListDialog.h"
#include "fileops/Lookups.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "framework/WaitCursor.h"
#include "session/DadorerFileList.h"
#include "session/Globals.h"
#include "support/AnsiText.h"

std::string LockedByAnotherUser(const std::string& message, const std::string& holder) {
  return message + fw::FormatString("\n\nThe lock is held by %s.", holder.c_str());
}

namespace {

bool IsReadOnlyFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// OK goes on, Cancel stops.
bool AskGoOn(FileListDialog& dialog, const std::string& text) {
  dialog.BeforeUserWaits();
  return fw::AppMessageBox(text, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDCANCEL;
}

std::string UserName(ScmUser* user) {
  return user ? user->EntityName() : std::string();
}

enum class Direction { kLock, kUnlock };

void ForEachChecked(FileListDialog& dialog, Direction direction) {
  dialog.UpdateData(true);
  int count = dialog.m_fileListBox.Count();
  if (count <= 0)
    return;
  fw::WaitCursor wait;
  bool anyChecked = false;
  for (int i = 0; i < count; ++i) {
    if (!dialog.m_fileListBox.Check(i))
      continue;
    // A box shown for an earlier item may have changed the cursor.
    wait.Restore();
    anyChecked = true;
    DadorerFileEntry* entry = dialog.EntryAt(i);
    dialog.m_strCurrentPath = entry ? entry->path : std::string();
    ScmFile* file = FindDadorerFile(&dialog.m_session, dialog.m_strCurrentPath);
    if (!file) {
      if (!AskGoOn(dialog, fw::FormatString("File \"%s\"\nnot found in Dadorer.",
                                            dialog.m_strCurrentPath.c_str())))
        return;
      continue;
    }
    bool goOn =
        direction == Direction::kLock ? LockOneFile(dialog, file) : UnlockOneFile(dialog, file);
    if (!goOn)
      return;
    std::string companionPath = CompanionFile(dialog.m_strCurrentPath);
    if (companionPath.empty())
      continue;
    ScmFile* companion = FindDadorerFile(&dialog.m_session, companionPath);
    if (!companion)
      continue;
    if (direction == Direction::kLock) {
      if (!LockOneFile(dialog, companion))
        return;
    } else if (!companion->IsCheckInCandidate()) {
      // A companion that still needs checking in keeps its lock.
      if (!UnlockOneFile(dialog, companion))
        return;
    }
  }
  if (!anyChecked)
    fw::WarningBox("No files selected.");
}

}  // namespace

bool LockOneFile(FileListDialog& dialog, ScmFile* file) {
  ScmUser* user = file->DadorerUser();
  std::string holder = file->LockHolderName();
  std::string name = file->EntityName();
  if (holder.empty()) {
    try {
      if (file->LockForUser(&ProductNotify, user, dialog.m_bMarkReadOnly ? 1 : 0, "", 1)) {
        dialog.HandBack(name);
        return true;
      }
    } catch (...) {
      fw::DiscardCurrentException();
      return true;
    }
    return AskGoOn(dialog, fw::FormatString("Failed to lock file \"%s\"", name.c_str()));
  }
  if (!SameTextNoCase(holder, UserName(user)))
    return AskGoOn(dialog,
                   LockedByAnotherUser(
                       fw::FormatString("File \"%s\"\n\nis locked by another user. Lock failed.",
                                        name.c_str()),
                       holder));
  // The user holds it already. A working file left read-only (by hand, or by
  // a release that kept locked files read-only) is made writable again.
  if (IsReadOnlyFile(file->WorkingFilePath())) {
    try {
      if (file->LockForUser(&ProductNotify, user, 0, "", 1))
        dialog.HandBack(name);
    } catch (...) {
      fw::DiscardCurrentException();
    }
  }
  return true;
}

bool UnlockOneFile(FileListDialog& dialog, ScmFile* file) {
  ScmUser* user = file->DadorerUser();
  std::string holder = file->LockHolderName();
  std::string name = file->EntityName();
  if (holder.empty())
    return true;
  if (!SameTextNoCase(holder, UserName(user)))
    return AskGoOn(dialog,
                   LockedByAnotherUser(
                       fw::FormatString("File \"%s\"\n\nis locked by another user. Unlock failed.",
                                        name.c_str()),
                       holder));
  try {
    if (file->UnlockForUser(&ProductNotify, user, dialog.m_bMarkReadOnly ? 1 : 0, "")) {
      dialog.HandBack(name);
      return true;
    }
  } catch (...) {
    fw::DiscardCurrentException();
    return true;
  }
  return AskGoOn(dialog, fw::FormatString("Failed to unlock file \"%s\"", name.c_str()));
}

void LockSelected(FileListDialog& dialog) {
  ForEachChecked(dialog, Direction::kLock);
}

void UnlockSelected(FileListDialog& dialog) {
  ForEachChecked(dialog, Direction::kUnlock);
}
