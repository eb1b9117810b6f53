// Locking and unlocking the checked files of a file dialog, each with its
// companion (the form of a unit, the unit of a form), and the per-file steps
// that check-in and check-out share.
#pragma once

#include <string>

#include "projectlib/ProjectLibrary.h"

class FileListDialog;

// Locks `file` for its acting user unless somebody holds it already. A lock
// taken adds the file's name to the dialog's HandBackList. Returns false
// when the user chose Cancel in a message and the caller must stop.
bool LockOneFile(FileListDialog& dialog, ScmFile* file);
// Releases the acting user's lock of `file`; the mirror of LockOneFile.
bool UnlockOneFile(FileListDialog& dialog, ScmFile* file);

// The Lock button: every checked file and its companion.
void LockSelected(FileListDialog& dialog);
// The Unlock button: every checked file, and its companion unless the
// companion still needs checking in.
void UnlockSelected(FileListDialog& dialog);

// A refusal because another user holds the lock, with the holder named so
// that the user knows whom to ask.
std::string LockedByAnotherUser(const std::string& message, const std::string& holder);
