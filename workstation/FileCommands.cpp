#include "FileCommands.h"

#include <dadorer/ScmChangeSet.h>

#include <map>
#include <memory>

#include "PromptDialogs.h"
#include "fileops/ProgressWindow.h"
#include "framework/CriticalSection.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/WaitCursor.h"
#include "session/Globals.h"
#include "text/SafeNames.h"

namespace {

bool SameUser(const std::string& a, const std::string& b) {
  return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += (text.empty() ? "" : "\n") + line;
  return text;
}

// After a failure in a loop over files: whether to go on with the rest.
bool GoOn(size_t index, size_t count) {
  if (index + 1 >= count)
    return false;
  return fw::QuestionBox("Go on with the other files?", MB_YESNO) == IDYES;
}

// One file written as `revision` (0: by `label` or `date`, else the tip). A
// working file with work of its own is asked about (No is the default); the
// lock stays as it is. False when it failed and the user stops there.
bool CheckOutOne(ScmFile* file, ScmUser* user, int revision, const std::string& label,
                 const ScmDateTime& date, size_t index, size_t count, fw::WaitCursor& wait) {
  try {
    fw::LockGuard guard(SessionLock);
    file->CheckOutFile(&ProductNotify, user, kScmLeaveLock, revision, label, date, 0, 0,
                       std::string(), 0);
    return true;
  } catch (...) {
    fw::ReportCurrentException();
    wait.Restore();
    return GoOn(index, count);
  }
}

// The progress of work on several files: which file it is at, and a Cancel
// that stops before the next one. The window the work was started from
// takes no commands meanwhile: one would run inside this one's loop.
class FileProgress {
 public:
  explicit FileProgress(size_t count) : m_count(count) {
    if (count < 2)
      return;
    ListingFailed = false;
    m_owner = GetActiveWindow();
    m_window = std::make_unique<ProgressWindow>(m_owner);
    ShowWindow(m_window->Handle(), SW_SHOW);
    if (m_owner)
      EnableWindow(m_owner, FALSE);
  }
  ~FileProgress() {
    if (!m_window)
      return;
    if (m_owner)
      EnableWindow(m_owner, TRUE);
    m_window->DestroyWindow();
  }
  FileProgress(const FileProgress&) = delete;
  FileProgress& operator=(const FileProgress&) = delete;

  // Shows "<doing> <name> (i of n)"; false when Cancel was pressed: the
  // work stops before this file.
  bool Next(const std::string& doing, const std::string& name, size_t index) {
    if (!m_window)
      return true;
    m_window->SetMessage(doing + " " + name + " (" + std::to_string(index + 1) + " of " +
                         std::to_string(m_count) + ")");
    MSG waiting;
    while (PeekMessageA(&waiting, nullptr, 0, 0, PM_NOREMOVE) && waiting.message != WM_QUIT &&
           m_window->PumpWaitingMessage()) {
    }
    return !ListingFailed;
  }

 private:
  size_t m_count;
  HWND m_owner = nullptr;
  std::unique_ptr<ProgressWindow> m_window;
};

// What a cancelled command on several files tells: where it stopped and
// what it had done by then.
std::string CancelledText(const std::string& what, const std::string& before,
                          const std::vector<std::string>& done, size_t count) {
  std::string text = "The " + what + " was cancelled before " + before + ": " +
                     std::to_string(done.size()) + " of " + std::to_string(count) +
                     (count == 1 ? " file" : " files") + " done.";
  if (!done.empty())
    text += "\n\n" + Joined(done);
  return text;
}

void ReportCancelled(const std::string& cancelled, fw::WaitCursor& wait) {
  if (cancelled.empty())
    return;
  wait.Restore();
  fw::PlainBox(cancelled);
}

void ReportNotCheckedOut(const std::vector<std::string>& notThen, fw::WaitCursor& wait) {
  if (notThen.empty())
    return;
  wait.Restore();
  fw::PlainBox("Not checked out:\n\n" + Joined(notThen));
}

}  // namespace

std::string LockedByText(const FileRow& row, std::int64_t now) {
  return row.name + " is locked by " + row.lockHolder + " (held " + AgeText(row.lockSince, now) +
         ").";
}

bool CheckInRows(HWND owner, ScmDadorer* dadorer, ScmUser* user, const std::vector<FileRow>& rows) {
  std::vector<const FileRow*> candidates;
  std::vector<std::string> lockedByOthers;
  std::int64_t now = NowUnixTime();
  for (const FileRow& row : rows) {
    if (row.state != FileState::Changed && row.state != FileState::NotInProject)
      continue;
    if (!row.lockHolder.empty() && !SameUser(row.lockHolder, user->EntityName())) {
      lockedByOthers.push_back(LockedByText(row, now));
      continue;
    }
    candidates.push_back(&row);
  }
  if (!lockedByOthers.empty())
    fw::StopBox("These files cannot be checked in:\n\n" + Joined(lockedByOthers));
  if (candidates.empty()) {
    if (lockedByOthers.empty())
      fw::PlainBox("None of the selected files has changes to check in.");
    return false;
  }
  TextPrompt prompt("Check In",
                    "Comment for the " + std::to_string(candidates.size()) +
                        (candidates.size() == 1 ? " file" : " files") + " to check in:",
                    false);
  if (prompt.DoModal(owner) != IDOK)
    return false;
  // Each file whose base is not the tip is asked about before the set
  // begins: inside a set nothing asks.
  std::vector<const FileRow*> confirmed;
  for (const FileRow* row : candidates) {
    try {
      fw::LockGuard guard(SessionLock);
      if (!row->file || row->file->ConfirmCheckInBase(&ProductNotify))
        confirmed.push_back(row);
    } catch (...) {
      fw::ReportCurrentException();
    }
  }
  if (confirmed.empty())
    return false;
  std::string cancelled;
  try {
    fw::WaitCursor wait;
    fw::LockGuard guard(SessionLock);
    ScmChangeSet set(dadorer, &ProductNotify);
    // Cancel keeps what was checked in before it: the set holds those files.
    FileProgress progress(confirmed.size());
    std::vector<std::string> done;
    for (size_t i = 0; i < confirmed.size(); ++i) {
      const FileRow* row = confirmed[i];
      if (!progress.Next("Checking in", row->name, i)) {
        cancelled = CancelledText("check-in", row->name, done, confirmed.size());
        break;
      }
      if (row->file)
        row->file->CheckInFile(&ProductNotify, user, kScmReleaseLock, 0, 0, 0, 0, 0,
                               prompt.m_strText, std::string(), std::string(), 0,
                               ScmDateTime::Unset());
      else
        dadorer->AddFile(&ProductNotify, user, row->subproject,
                         row->path.substr(row->path.find_last_of('\\') + 1), 1, std::string(),
                         prompt.m_strText, std::string(), 0, 0, 0, 0, 0, 0, 0);
      done.push_back(row->name);
    }
    if (!done.empty())
      set.Commit();
  } catch (...) {
    // The set is abandoned whole: nothing of it reached the project.
    fw::ReportCurrentException();
    return true;
  }
  if (!cancelled.empty())
    fw::PlainBox(cancelled);
  return true;
}

bool CheckOutState(ScmUser* user, const std::vector<ScmFile*>& files,
                   const std::vector<ScmStateEntry>& state, const std::string& what) {
  std::map<std::int64_t, int> revisionOf;
  for (const ScmStateEntry& entry : state)
    revisionOf[entry.fileId] = entry.revision;
  std::vector<std::string> notThen, done;
  fw::WaitCursor wait;
  // A whole project takes a while: the progress window tells how far it got
  // and its Cancel stops before the next file.
  std::string cancelled;
  {
    FileProgress progress(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      ScmFile* file = files[i];
      if (!progress.Next("Checking out", file->EntityName(), i)) {
        cancelled = CancelledText("check-out", file->EntityName(), done, files.size());
        break;
      }
      auto found = revisionOf.find(file->Id());
      if (found == revisionOf.end()) {
        notThen.push_back(file->EntityName() + " was not in the project as of " + what + ".");
        continue;
      }
      if (found->second == 0) {
        notThen.push_back(file->EntityName() + ": its revision as of " + what +
                          " is no longer stored.");
        continue;
      }
      if (!CheckOutOne(file, user, found->second, std::string(), ScmDateTime::Unset(), i,
                       files.size(), wait))
        break;
      done.push_back(file->EntityName());
    }
  }
  ReportCancelled(cancelled, wait);
  ReportNotCheckedOut(notThen, wait);
  return true;
}

bool OfferRemovedFiles(ScmDadorer* dadorer, const std::vector<ScmStateEntry>& state,
                       const std::string& what) {
  std::vector<const ScmStateEntry*> removed;
  std::vector<std::string> names, notStored;
  for (const ScmStateEntry& entry : state) {
    if (!entry.removed)
      continue;
    if (entry.revision == 0) {
      notStored.push_back(entry.name);
      continue;
    }
    removed.push_back(&entry);
    names.push_back(entry.name);
  }
  if (!notStored.empty())
    fw::PlainBox("These files were in the project as of " + what +
                 ", have been removed since, and their revisions then are no longer stored:\n\n" +
                 Joined(notStored));
  if (removed.empty())
    return false;
  if (fw::QuestionBox("These files were in the project as of " + what +
                          " and have been removed since:\n\n" + Joined(names) +
                          "\n\nWrite them into their working folders? A file that is there "
                          "already is left as it is.",
                      MB_YESNO | MB_DEFBUTTON2) != IDYES)
    return false;
  std::map<std::int64_t, std::string> folderOf;
  std::vector<std::string> written, left;
  try {
    fw::WaitCursor wait;
    fw::LockGuard guard(SessionLock);
    std::vector<ScmSubproject*> pending{dadorer->RootSubproject()};
    while (!pending.empty()) {
      ScmSubproject* sp = pending.back();
      pending.pop_back();
      folderOf[sp->Id()] = sp->WorkingDir();
      for (ScmSubproject* child : sp->Children())
        pending.push_back(child);
    }
    for (const ScmStateEntry* entry : removed) {
      auto folder = folderOf.find(entry->subprojectId);
      if (folder == folderOf.end()) {
        left.push_back(entry->name + " (its subproject is gone)");
        continue;
      }
      std::string path = folder->second;
      if (!path.empty() && path.back() != '\\')
        path += '\\';
      // The name is the project's (a server's): one that is no plain file
      // name could write outside the working folder.
      try {
        path = dadorer::workspace::SafeWorkingPath(path, entry->name);
      } catch (ScmException* e) {
        left.push_back(entry->name + " (" + e->ErrorString() + ")");
        e->Release();
        continue;
      }
      if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        left.push_back(path + " (there already)");
        continue;
      }
      std::string content = dadorer->RevisionContentOf(entry->fileId, entry->revision);
      HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      DWORD wrote = 0;
      bool ok =
          file != INVALID_HANDLE_VALUE &&
          WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &wrote, nullptr) &&
          wrote == content.size();
      if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
      if (ok) {
        written.push_back(path);
      } else {
        // Nothing half-written stays behind.
        if (file != INVALID_HANDLE_VALUE)
          DeleteFileA(path.c_str());
        left.push_back(path + " (it cannot be written)");
      }
    }
  } catch (...) {
    fw::ReportCurrentException();
  }
  std::string text;
  if (!written.empty())
    text = "Written back (not in the project):\n\n" + Joined(written);
  if (!left.empty())
    text += (text.empty() ? "" : "\n\n") + std::string("Not written:\n\n") + Joined(left);
  if (!text.empty())
    fw::PlainBox(text);
  return !written.empty();
}

std::vector<ScmFile*> AllFiles(ScmDadorer* dadorer) {
  std::vector<ScmFile*> files;
  std::vector<ScmSubproject*> pending{dadorer->RootSubproject()};
  while (!pending.empty()) {
    ScmSubproject* sp = pending.back();
    pending.pop_back();
    if (!sp)
      continue;
    for (ScmFile* file : sp->Files())
      if (!file->IsRemoved())
        files.push_back(file);
    std::vector<ScmSubproject*> children = sp->Children();
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return files;
}

bool CheckOutRows(HWND owner, ScmDadorer* dadorer, ScmUser* user,
                  const std::vector<FileRow>& rows) {
  std::vector<const FileRow*> files;
  for (const FileRow& row : rows)
    if (row.file)
      files.push_back(&row);
  if (files.empty()) {
    fw::PlainBox("None of the selected files is in the project.");
    return false;
  }
  CheckOutPrompt prompt("Check out " + std::to_string(files.size()) +
                        (files.size() == 1 ? " file:" : " files:"));
  if (prompt.DoModal(owner) != IDOK)
    return false;
  std::vector<ScmFile*> selected;
  for (const FileRow* row : files)
    selected.push_back(row->file);
  // A label of the project or a change set names a state of the whole
  // project; a label that no project label has is looked for among the
  // files' own revision labels.
  if (prompt.m_nChoice == 1 || prompt.m_nChoice == 3) {
    std::vector<ScmStateEntry> state;
    bool projectLabel = true;
    try {
      fw::LockGuard guard(SessionLock);
      if (prompt.m_nChoice == 3) {
        state = dadorer->StateAsOfSet(prompt.m_nSet, nullptr);
      } else {
        projectLabel = false;
        for (const ScmProjectLabel& label : dadorer->Labels())
          projectLabel =
              projectLabel || lstrcmpiA(label.name.c_str(), prompt.m_strLabel.c_str()) == 0;
        if (projectLabel)
          state = dadorer->StateOfLabel(prompt.m_strLabel);
      }
    } catch (...) {
      fw::ReportCurrentException();
      return false;
    }
    if (projectLabel)
      return CheckOutState(user, selected, state,
                           prompt.m_nChoice == 3 ? "change set " + std::to_string(prompt.m_nSet)
                                                 : "the label \"" + prompt.m_strLabel + "\"");
  }
  std::string label = prompt.m_nChoice == 1 ? prompt.m_strLabel : std::string();
  ScmDateTime date = prompt.m_nChoice == 2 ? prompt.m_date : ScmDateTime::Unset();
  std::vector<std::string> notThen, done;
  fw::WaitCursor wait;
  std::string cancelled;
  FileProgress progress(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const FileRow& row = *files[i];
    if (!progress.Next("Checking out", row.name, i)) {
      cancelled = CancelledText("check-out", row.name, done, files.size());
      break;
    }
    if (prompt.m_nChoice == 1) {
      bool has = false;
      try {
        fw::LockGuard guard(SessionLock);
        for (const ScmRevisionInfo& r : row.file->Revisions())
          has = has || r.label == label;
      } catch (...) {
        fw::DiscardCurrentException();
      }
      if (!has) {
        notThen.push_back(row.name + " has no revision labelled \"" + label + "\".");
        continue;
      }
    }
    if (!CheckOutOne(row.file, user, 0, label, date, i, files.size(), wait))
      break;
    done.push_back(row.name);
  }
  ReportCancelled(cancelled, wait);
  ReportNotCheckedOut(notThen, wait);
  return true;
}

bool LockRows(ScmUser* user, const std::vector<FileRow>& rows) {
  std::vector<std::string> refused;
  std::int64_t now = NowUnixTime();
  bool changed = false;
  for (const FileRow& row : rows) {
    if (!row.file)
      continue;
    try {
      fw::LockGuard guard(SessionLock);
      if (row.file->LockForUser(&ProductNotify, user, 1, std::string(), 1)) {
        changed = true;
        continue;
      }
      FileRow now_held = row;
      now_held.lockHolder = row.file->LockHolderName();
      now_held.lockSince = row.file->LockTime().ToUnixTime();
      refused.push_back(LockedByText(now_held, now));
    } catch (...) {
      fw::ReportCurrentException();
    }
  }
  if (!refused.empty())
    fw::StopBox("These files could not be locked:\n\n" + Joined(refused));
  return changed;
}

bool UnlockRows(ScmUser* user, const std::vector<FileRow>& rows) {
  std::vector<std::string> refused;
  std::int64_t now = NowUnixTime();
  bool changed = false;
  for (const FileRow& row : rows) {
    if (!row.file || row.lockHolder.empty())
      continue;
    if (!SameUser(row.lockHolder, user->EntityName())) {
      refused.push_back(LockedByText(row, now));
      continue;
    }
    try {
      fw::LockGuard guard(SessionLock);
      if (row.file->UnlockForUser(&ProductNotify, user, 0, std::string()))
        changed = true;
    } catch (...) {
      fw::ReportCurrentException();
    }
  }
  if (!refused.empty())
    fw::StopBox("These files are not yours to unlock (an administrator can break a lock):\n\n" +
                Joined(refused));
  return changed;
}

bool RemoveRows(ScmUser* user, const std::vector<FileRow>& rows) {
  std::vector<const FileRow*> files;
  for (const FileRow& row : rows)
    if (row.file)
      files.push_back(&row);
  if (files.empty())
    return false;
  std::string what = files.size() == 1 ? files[0]->name : std::to_string(files.size()) + " files";
  if (fw::QuestionBox("Remove " + what +
                          " from the project? The history stays in the vault; the working "
                          "files stay on the disk.",
                      MB_YESNO | MB_DEFBUTTON2) != IDYES)
    return false;
  bool changed = false;
  for (size_t i = 0; i < files.size(); ++i) {
    try {
      fw::LockGuard guard(SessionLock);
      changed = files[i]->file->RemoveFromDadorer(&ProductNotify, user, 0) || changed;
    } catch (...) {
      fw::ReportCurrentException();
      if (!GoOn(i, files.size()))
        break;
    }
  }
  return changed;
}

bool BreakLocks(HWND owner, ScmUser* user, const std::vector<FileRow>& rows) {
  std::vector<const FileRow*> locked;
  for (const FileRow& row : rows)
    if (row.file && !row.lockHolder.empty())
      locked.push_back(&row);
  if (locked.empty()) {
    fw::PlainBox("None of the selected files is locked.");
    return false;
  }
  if (!user->IsAdministrator()) {
    fw::StopBox("Only an administrator can break a lock. Ask " + locked[0]->lockHolder +
                " to unlock " + locked[0]->name + ", or ask an administrator.");
    return false;
  }
  std::int64_t now = NowUnixTime();
  std::string prompt = locked.size() == 1 ? LockedByText(*locked[0], now)
                                          : std::to_string(locked.size()) + " files are locked.";
  TextPrompt reason("Break Lock", prompt + " Why is the lock broken (kept in the audit log)?", true,
                    "Type the reason for breaking the lock.");
  if (reason.DoModal(owner) != IDOK)
    return false;
  bool changed = false;
  for (size_t i = 0; i < locked.size(); ++i) {
    try {
      fw::LockGuard guard(SessionLock);
      changed = locked[i]->file->BreakLock(&ProductNotify, user, 0, reason.m_strText) || changed;
    } catch (...) {
      fw::ReportCurrentException();
      if (!GoOn(i, locked.size()))
        break;
    }
  }
  return changed;
}
