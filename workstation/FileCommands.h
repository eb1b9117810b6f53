// What the workstation does with the selected files. Each returns whether
// the project or the working folder changed (the list is read again then).
// Messages and questions are the user's: the caller runs on the window's
// thread and holds nothing.
#pragma once

#include <windows.h>

#include <dadorer/Dadorer.h>

#include <vector>

#include "FileRows.h"

bool CheckInRows(HWND owner, ScmDadorer* dadorer, ScmUser* user, const std::vector<FileRow>& rows);
bool CheckOutRows(HWND owner, ScmDadorer* dadorer, ScmUser* user, const std::vector<FileRow>& rows);
bool LockRows(ScmUser* user, const std::vector<FileRow>& rows);
bool UnlockRows(ScmUser* user, const std::vector<FileRow>& rows);
bool RemoveRows(ScmUser* user, const std::vector<FileRow>& rows);
// An administrator releases other users' locks, with a reason for the audit log.
bool BreakLocks(HWND owner, ScmUser* user, const std::vector<FileRow>& rows);

// Writes each of `files` as the state `state` names it (a label's or a
// change set's), asking before work of the user's own is overwritten; a file
// the state lacks is listed (`what` names the state), never touched.
bool CheckOutState(ScmUser* user, const std::vector<ScmFile*>& files,
                   const std::vector<ScmStateEntry>& state, const std::string& what);
// The files of `state` removed from the project since (`what` names the
// state): listed, and written back into their working folders when the user
// says so (No is the default); a file there already is left as it is.
// Returns whether a file was written.
bool OfferRemovedFiles(ScmDadorer* dadorer, const std::vector<ScmStateEntry>& state,
                       const std::string& what);
// Every live file of the project, depth first.
std::vector<ScmFile*> AllFiles(ScmDadorer* dadorer);

// "Unit1.pas is locked by Ann (held 3 h)."
std::string LockedByText(const FileRow& row, std::int64_t now);
