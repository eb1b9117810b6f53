// Locking and unlocking one file for the dialog it is asked from: the steps
// the Lock and Unlock buttons take for each checked file and its companion,
// and that check-in and check-out share.
#pragma once

#include <string>

#include "projectlib/ProjectLibrary.h"

// What a lock step needs of the dialog it runs for: its "Mark unlocked files
// Read-only" option, the names to hand back to the IDE, and the moment
// before a message waits for the user (the dialog commits its press first).
class LockingDialog {
 public:
  virtual bool MarkReadOnly() const = 0;
  virtual void HandBack(const std::string& name) = 0;
  virtual void BeforeUserWaits() = 0;

 protected:
  ~LockingDialog() = default;
};

// Locks `file` for its acting user unless somebody holds it already. A lock
// taken hands the file's name back. Returns false when the user chose Cancel
// in a message and the caller must stop.
bool LockOneFile(LockingDialog& dialog, ScmFile* file);
// Releases the acting user's lock of `file`; the mirror of LockOneFile.
bool UnlockOneFile(LockingDialog& dialog, ScmFile* file);

// Shows `text` with OK and Cancel: true goes on, false (Cancel) stops.
bool AskGoOn(LockingDialog& dialog, const std::string& text);

// A refusal because another user holds the lock, with the holder named so
// that the user knows whom to ask.
std::string LockedByAnotherUser(const std::string& message, const std::string& holder);
