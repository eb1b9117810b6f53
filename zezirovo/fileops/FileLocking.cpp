#include "fileops/FileLocking.h"

#include <windows.h>

#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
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

// A null user gives an empty name. Callers compare it only with a holder that is not empty, so for
// a null user any lock counts as another user's.
std::string UserName(ScmUser* user) {
  return user ? user->EntityName() : std::string();
}

}  // namespace

bool AskGoOn(LockingDialog& dialog, const std::string& text) {
  dialog.BeforeUserWaits();
  return fw::AppMessageBox(text, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDCANCEL;
}

bool LockOneFile(LockingDialog& dialog, ScmFile* file) {
  ScmUser* user = file->DadorerUser();
  std::string holder = file->LockHolderName();
  std::string name = file->EntityName();
  if (holder.empty()) {
    try {
      if (file->LockForUser(&ProductNotify, user, dialog.MarkReadOnly() ? 1 : 0, "", 1)) {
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

bool UnlockOneFile(LockingDialog& dialog, ScmFile* file) {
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
    if (file->UnlockForUser(&ProductNotify, user, dialog.MarkReadOnly() ? 1 : 0, "")) {
      dialog.HandBack(name);
      return true;
    }
  } catch (...) {
    fw::DiscardCurrentException();
    return true;
  }
  return AskGoOn(dialog, fw::FormatString("Failed to unlock file \"%s\"", name.c_str()));
}
