#include "dadorer/ScmFile.h"

#include <algorithm>
#include <cstdio>

#include "api/Boundary.h"
#include "api/ChangeHook.h"
#include "api/RevisionInfo.h"
#include "api/State.h"
#include "dadorer/ScmDadorer.h"
#include "dadorer/ScmNotify.h"
#include "dadorer/ScmSubproject.h"
#include "delta/LineDelta.h"
#include "fs/Fs.h"
#include "text/Text.h"
#include "workspace/Keywords.h"
#include "api/WriteFolders.h"
#include "text/SafeNames.h"
#include "workspace/WorkingFile.h"

using dadorer::api::Call;
using dadorer::api::FileState;
using dadorer::api::In;
using dadorer::api::Out;
using dadorer::api::ProjectState;
using dadorer::api::SubprojectState;
namespace fs = dadorer::fs;
namespace text = dadorer::text;
namespace ws = dadorer::workspace;

namespace dadorer::api {
// A folder set on the file itself wins over the subproject's. The result refers into the cached
// state, so it must not be held across anything that replaces the record.
const std::string& WorkingFolderRefOf(const ScmFile* file) {
  const FileState& st = FileState::Of(file);
  if (!st.rec.workFolder.empty())
    return st.rec.workFolder;
  return SubprojectState::Of(file->Subproject()).rec.workingDir;
}
// Returns a copy, for callers that keep the folder while the record may be replaced.
std::string WorkingFolderOf(const ScmFile* file) {
  return WorkingFolderRefOf(file);
}
std::string WorkingPathOf(const ScmFile* file) {
  // Made in one piece: a walk over a large project asks for every path.
  const std::string& folder = WorkingFolderRefOf(file);
  const std::string& name = FileState::Of(file).rec.name;
  std::string path;
  path.reserve(folder.size() + name.size());
  // No separator is added, so the folder must already end with one: "src/" and "a.c" give
  // "src/a.c".
  path.append(folder).append(name);
  return path;
}
// The path of a working file about to be read for a check-in, written,
// deleted or changed: its folder and name come from the project, which a
// server or a hand-edited file may have filled with anything.
std::string SafeWorkingPathOf(const ScmFile* file) {
  return workspace::SafeWorkingPath(WorkingFolderOf(file), FileState::Of(file).rec.name);
}
}  // namespace dadorer::api

namespace {

ProjectState& Project(ScmFile* f) {
  return f->Dadorer()->State();
}

void RequireLive(const FileState& st) {
  if (st.rec.removed)
    ThrowScmException(kScmErrRemoved, "File \"" + st.rec.name + "\" was removed from the project.");
}

std::vector<dadorer::RevisionRecord>& Revs(ScmFile* f) {
  FileState& st = FileState::Of(f);
  if (!st.revisionsLoaded) {
    // The file's record is read with its revisions, so that the tip and the
    // history always agree.
    auto& repo = *Project(f).repo;
    dadorer::FileRecord rec = repo.ReadFile(st.rec.id);
    std::vector<dadorer::RevisionRecord> revs = repo.ReadRevisions(st.rec.id);
    if (!revs.empty() && revs.back().number != rec.tipNumber) {
      rec = repo.ReadFile(st.rec.id);  // a check-in landed in between
      revs = repo.ReadRevisions(st.rec.id);
    }
    if (!st.revisions)
      st.revisions = std::make_unique<std::vector<dadorer::RevisionRecord>>();
    *st.revisions = std::move(revs);
    st.rec = rec;
    st.revisionsLoaded = true;
  }
  return *st.revisions;
}

// After a failed change the file's view is read again: a failure reported
// after the commit point (a sync) may leave the change in the project, and
// the view must show what the project holds, whole.
template <class F>
auto Changing(ScmFile* f, F&& body) -> decltype(body()) {
  // Working files may change: no stat taken ahead is used afterwards.
  ++Project(f).statEpoch;
  try {
    return body();
  } catch (...) {
    FileState& st = FileState::Of(f);
    // The body may have changed the history before it failed, so the list is dropped here and read
    // at the next use.
    st.revisionsLoaded = false;
    // A failure of this second read is swallowed: the old record stays, and the caller gets the
    // first error, which tells what went wrong.
    try {
      st.rec = Project(f).repo->ReadFile(st.rec.id);
    } catch (ScmException* e) {
      e->Release();
    } catch (...) {
    }
    // The inner handlers have ended by now, so this passes on the exception that came out of the
    // body.
    throw;
  }
}

// The working file's content for a revision: keywords expanded when the
// project expands them and the content is text.
std::string WorkingContent(ProjectState& project, const dadorer::FileRecord& file,
                           const dadorer::RevisionRecord& rev, const std::string& stored) {
  // The search for '$' comes first because it is cheap and spares most of the work for content
  // without keywords. Binary content must come back byte for byte.
  if (!project.rec.useKeywordExpansion || stored.find('$') == std::string::npos ||
      !dadorer::delta::LooksLikeText(stored))
    return stored;
  return ws::ExpandKeywords(stored, ws::KeywordValues{rev.number, rev.author, rev.time, file.name});
}

// The range test relies on kScmReleaseLock being the lowest lock action and kScmLeaveLock the
// highest. Code after it may treat whatever is neither release nor take as leave.
void CheckArguments(const char* operation, int lockAction, int reserved) {
  if (reserved != 0)
    ThrowScmException(kScmErrInvalidArgument,
                      std::string(operation) + ": the reserved argument must be 0.");
  if (lockAction < kScmReleaseLock || lockAction > kScmLeaveLock)
    ThrowScmException(kScmErrInvalidArgument, std::string(operation) + ": unknown lock action " +
                                                  std::to_string(lockAction) + ".");
}

// Sets the read-only flag as asked; a failure is reported but does not undo
// the lock change that already happened.
void ApplyReadOnly(ScmNotify* notify, const std::string& path, bool readOnly) {
  // A file that was never checked out here has no flag to set, and that is no error.
  if (!fs::Exists(path))
    return;
  try {
    fs::SetReadOnly(path, readOnly);
  } catch (ScmException* e) {
    // Without a notify object the error has nowhere to go and is dropped, but it must still be
    // released.
    if (notify)
      notify->ReportError(e->ErrorString());
    e->Release();
  }
}

// Fields are padded with zeros, so a date reads like 2024-03-07 09:05.
std::string DateText(std::int64_t t) {
  ScmDateTime d = ScmDateTime::FromUnixTime(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute);
  return buf;
}

// Why a check-in of the file would take revisions out of the tip: empty
// when it would not. Reads the file's record afresh; *tip is the tip seen.
std::string LostUpdateText(ScmFile* f, const dadorer::Actor& actor, bool fromWorkingFile,
                           int* tip) {
  FileState& st = FileState::Of(f);
  auto& project = Project(f);
  dadorer::FileRecord fresh = project.repo->ReadFile(st.rec.id);
  if (fresh.tipNumber != st.rec.tipNumber)
    st.revisionsLoaded = false;
  st.rec = fresh;
  *tip = st.rec.tipNumber;
  dadorer::api::ReadRecord(f);
  int base = fromWorkingFile ? st.baseNumber : 0;
  if (base && base == st.rec.tipNumber && st.baseHash == st.rec.tipHash)
    return {};
  const auto& revs = Revs(f);
  // A check-in from this working file that committed without its base
  // being recorded (the process ended first) made the base.
  if (fromWorkingFile && st.next && st.next->number)
    for (const auto& r : revs)
      if (r.number == st.next->number && r.hash == st.next->hash) {
        base = st.baseNumber = r.number;
        st.baseHash = r.hash;
        if (base == st.rec.tipNumber)
          return {};
      }
  // A base is trusted only when the project agrees on its content.
  if (base) {
    bool known = false;
    for (const auto& r : revs)
      if (r.number == base && r.hash == st.baseHash)
        known = true;
    if (!known)
      base = 0;
  }
  // A working file equal to a revision is that revision: without a known
  // base, and when the known one is older (the record of a later check-out
  // or check-in was never written, the disk being full).
  if (fromWorkingFile && base != st.rec.tipNumber) {
    if (auto h = dadorer::api::WorkingHashOf(f))
      for (const auto& r : revs)
        if (r.hash == *h && r.number > base)
          base = r.number;
    if (base == st.rec.tipNumber)
      return {};  // the content is the tip's: nothing to lose
  }
  if (revs.empty())
    return {};
  const dadorer::RevisionRecord& tipRev = revs.back();
  // The quiet route: the user holds the lock, and nobody checked in since it
  // was taken.
  if (st.rec.lock.userId == actor.userId &&
      (tipRev.time <= st.rec.lock.time || text::EqualsNoCase(tipRev.author, actor.name)) &&
      (!base || base == st.rec.tipNumber))
    return {};
  std::string list;
  int shown = 0;
  for (const auto& r : revs) {
    if (r.number <= base)
      continue;
    if (++shown > 10) {
      list += "\n  ...";
      break;
    }
    list += "\n  revision " + std::to_string(r.number) + " by " + r.author + " on " +
            DateText(r.time) + (r.comment.empty() ? "" : ": \"" + r.comment + "\"");
  }
  if (base)
    return "File \"" + st.rec.name + "\" was checked in by others since revision " +
           std::to_string(base) + ", which your working file is based on:" + list +
           "\nChecking it in would take these changes out of the newest revision.";
  return "The working file of \"" + st.rec.name +
         "\" did not come from a check-out here, so what it is based on is not known. "
         "Revisions in the project:" +
         list + "\nChecking it in may take changes of others out of the newest revision.";
}

// Whether the check-in may go ahead (see ScmFile::ConfirmCheckInBase);
// *tipSeen is the tip the decision was made against.
bool BaseAllows(ScmFile* f, ScmNotify* notify, const dadorer::Actor& actor, bool fromWorkingFile,
                int* tipSeen) {
  FileState& st = FileState::Of(f);
  // This call also refreshes the record and sets *tipSeen, so the lock and tip tests below work on
  // fresh values.
  std::string why = LostUpdateText(f, actor, fromWorkingFile, tipSeen);
  if (why.empty())
    return true;
  // Another user's lock refuses the check-in anyway, with its own message.
  if (st.rec.lock.userId && st.rec.lock.userId != actor.userId)
    return true;
  // Consent holds for one tip only. If the user agreed at tip 7 and someone then checks in
  // revision 8, the question comes up again.
  if (st.confirmedTip && st.confirmedTip == *tipSeen)
    return true;
  // Inside a change set the project may be held for writing: no question
  // may wait there.
  bool inSet = f->Dadorer()->InChangeSet();
  if (inSet || !notify || !notify->CanAsk())
    ThrowScmException(kScmErrNewerRevision,
                      why + (inSet ? "\nCheck-in refused (confirm it before the change set)."
                                   : "\nCheck-in refused."));
  // No is the default, and only an explicit Yes lets the check-in go ahead.
  int answer = notify->Ask(why + "\n\nCheck it in anyway?", kScmButtonsYesNo, kScmAnswerNo);
  if (answer != kScmAnswerYes)
    return false;
  // Remembered so that a repeated attempt against the same tip does not ask twice.
  st.confirmedTip = *tipSeen;
  return true;
}

}  // namespace

// Gives the base as recorded, without comparing it with the project's history as LostUpdateText
// does.
int ScmFile::BaseRevisionNumber() {
  return Call(nullptr, [&] {
    dadorer::api::ReadRecord(this);
    return m_state->baseNumber;
  });
}

// Meant to be called before a change set, because BaseAllows refuses to ask inside one. A Yes is
// kept in confirmedTip, which the later check-in finds. Returns 1 when the check-in may go ahead
// and 0 when the user declines.
int ScmFile::ConfirmCheckInBase(ScmNotify* notify) {
  return Call(notify, [&] {
    auto& project = Project(this);
    RequireLive(*m_state);
    dadorer::Actor actor = project.ActorFor(nullptr);
    int tip = 0;
    std::string why = LostUpdateText(this, actor, true, &tip);
    // Unlike BaseAllows, this does not pass over a lock held by another user, so the question may
    // be asked even then.
    if (why.empty() || m_state->confirmedTip == tip)
      return 1;
    if (!notify || !notify->CanAsk())
      ThrowScmException(kScmErrNewerRevision, why + "\nCheck-in refused.");
    int answer = notify->Ask(why + "\n\nCheck it in anyway?", kScmButtonsYesNo, kScmAnswerNo);
    if (answer != kScmAnswerYes)
      return 0;
    m_state->confirmedTip = tip;
    return 1;
  });
}

// Returns the warning without asking anything; an empty text means that nothing would be lost. The
// file's record is refreshed on the way.
std::string ScmFile::CheckedInSinceBase() {
  return Call(nullptr, [&] {
    auto& project = Project(this);
    int tip = 0;
    return Out(LostUpdateText(this, project.ActorFor(nullptr), true, &tip));
  });
}

ScmFile::ScmFile(ScmSubproject* subproject, std::unique_ptr<FileState> state)
    : m_pSubproject(subproject), m_state(std::move(state)) {}

ScmFile::~ScmFile() = default;

std::string ScmFile::EntityName() const {
  return Call(nullptr, [&] { return Out(m_state->rec.name); });
}
std::string ScmFile::WorkingFilePath() const {
  return Call(nullptr, [&] { return Out(dadorer::api::WorkingPathOf(this)); });
}
std::string ScmFile::WorkingFolder() const {
  return Call(nullptr, [&] { return Out(dadorer::api::WorkingFolderOf(this)); });
}
ScmDadorer* ScmFile::Dadorer() const {
  return m_pSubproject->Dadorer();
}
std::int64_t ScmFile::Id() const {
  return m_state->rec.id;
}
bool ScmFile::IsRemoved() const {
  return m_state->rec.removed;
}

ScmUser* ScmFile::DadorerUser() {
  return Dadorer()->CurrentUser();
}

// Answers from the cached record without asking the repository, so a lock changed elsewhere shows
// only after the next read.
std::string ScmFile::LockHolderName() {
  return Call(nullptr, [&] { return Out(m_state->rec.lock.userName); });
}

// Without a holder or a time the result is a default ScmDateTime, not the date that Unix time 0
// would give.
ScmDateTime ScmFile::LockTime() {
  return Call(nullptr, [&] {
    return m_state->rec.lock.userId && m_state->rec.lock.time
               ? ScmDateTime::FromUnixTime(m_state->rec.lock.time)
               : ScmDateTime();
  });
}

int ScmFile::LockForUser(ScmNotify* notify, ScmUser* user, int setReadOnly,
                         const std::string& lockNote, int allowRelock) {
  return Call(notify, [&] {
    return Changing(this, [&] {
      auto& project = Project(this);
      RequireLive(*m_state);
      // Whoever holds the lock is the one who edits: the working file is made
      // writable once the lock is the user's, whatever setReadOnly says (that
      // flag is about what an unlock does). A caller that asked for the flag
      // is refused a working path that is not safe, as before; otherwise
      // such a path only goes without the writable flag.
      std::string path;
      if (setReadOnly) {
        path = dadorer::api::SafeWorkingPathOf(this);
      } else {
        try {
          path = dadorer::api::SafeWorkingPathOf(this);
        } catch (ScmException* e) {
          e->Release();
        }
      }
      bool taken = false;
      m_state->rec = project.repo->Lock(project.ActorFor(user), m_state->rec.id, In(lockNote),
                                        allowRelock != 0, &taken);
      if (taken && !path.empty())
        project.AfterCommit([notify, path] { ApplyReadOnly(notify, path, false); });
      return taken ? 1 : 0;
    });
  });
}

// Mirrors LockForUser: once the lock is released, the working file becomes read-only if the caller
// asked for the flag to follow.
int ScmFile::UnlockForUser(ScmNotify* notify, ScmUser* user, int setReadOnly,
                           const std::string& unlockNote) {
  return Call(notify, [&] {
    return Changing(this, [&] {
      auto& project = Project(this);
      const std::string path = setReadOnly ? dadorer::api::SafeWorkingPathOf(this) : std::string();
      bool released = false;
      m_state->rec =
          project.repo->Unlock(project.ActorFor(user), m_state->rec.id, In(unlockNote), &released);
      if (released && setReadOnly)
        project.AfterCommit([notify, path] { ApplyReadOnly(notify, path, true); });
      return released ? 1 : 0;
    });
  });
}

// Works like UnlockForUser, but the repository's BreakLock decides, acting for the administrator
// and given the reason.
int ScmFile::BreakLock(ScmNotify* notify, ScmUser* administrator, int setReadOnly,
                       const std::string& reason) {
  return Call(notify, [&] {
    return Changing(this, [&] {
      auto& project = Project(this);
      const std::string path = setReadOnly ? dadorer::api::SafeWorkingPathOf(this) : std::string();
      bool released = false;
      m_state->rec = project.repo->BreakLock(project.ActorFor(administrator), m_state->rec.id,
                                             In(reason), &released);
      if (released && setReadOnly)
        project.AfterCommit([notify, path] { ApplyReadOnly(notify, path, true); });
      return released ? 1 : 0;
    });
  });
}

// The project is changed first, then the cached state and the subproject's lists, and the working
// file last, after the commit.
int ScmFile::RemoveFromDadorer(ScmNotify* notify, ScmUser* user, int deleteWorkingFile) {
  return Call(notify, [&] {
    return Changing(this, [&] {
      auto& project = Project(this);
      RequireLive(*m_state);
      // A working file that cannot be deleted safely is found before the
      // removal, not after.
      const std::string workPath =
          deleteWorkingFile ? dadorer::api::SafeWorkingPathOf(this) : std::string();
      project.repo->RemoveFile(project.ActorFor(user), m_state->rec.id);
      // The object itself is not deleted. Callers may still hold it, and this flag makes
      // RequireLive and the candidate checks turn it away.
      m_state->rec.removed = true;
      m_state->rec.lock = dadorer::LockRecord{};
      SubprojectState& sub = SubprojectState::Of(m_pSubproject);
      sub.files.erase(std::remove(sub.files.begin(), sub.files.end(), this), sub.files.end());
      // The map is searched by value, so the file's key need not be known. Erasing makes the
      // iterator invalid, hence the break straight after it.
      for (auto it = sub.fileByPathKey.begin(); it != sub.fileByPathKey.end(); ++it)
        if (it->second == this) {
          sub.fileByPathKey.erase(it);
          break;
        }
      if (deleteWorkingFile)
        project.AfterCommit([workPath] { fs::RemoveFile(workPath); });
      return 1;
    });
  });
}

int ScmFile::IsCheckInCandidate() {
  bool workingFileExists = false;
  return IsCheckInCandidate(workingFileExists);
}

int ScmFile::IsCheckInCandidate(bool& workingFileExists) {
  workingFileExists = false;
  return Call(nullptr, [&] {
    if (m_state->rec.removed)
      return 0;
    const dadorer::text::HexHash* hash = dadorer::api::WorkingHashOf(this);
    workingFileExists = hash != nullptr;
    if (hash && *hash == m_state->rec.tipHash && m_state->baseNumber != m_state->rec.tipNumber) {
      // The tip's content: the tip is its base, whatever the record said.
      dadorer::api::ReadRecord(this);
      dadorer::api::AdoptBase(this, m_state->rec.tipNumber, m_state->rec.tipHash);
    }
    return hash && *hash != m_state->rec.tipHash ? 1 : 0;
  });
}

// With tip 5, a working file equal to revision 3 gives 1, and one equal to the tip or to no
// revision gives 0. A missing file counts unless ignoreMissing is set.
int ScmFile::IsCheckOutCandidate(int ignoreMissing) {
  return Call(nullptr, [&] {
    if (m_state->rec.removed)
      return 0;
    auto hash = dadorer::api::WorkingHashOf(this);
    if (!hash)
      return ignoreMissing ? 0 : 1;
    if (*hash == m_state->rec.tipHash)
      return 0;
    // Equal to an older revision: the tip is newer. Anything else is work of
    // its own and must not be offered for overwriting.
    for (const auto& r : Revs(this))
      if (r.hash == *hash)
        return 1;
    return 0;
  });
}

int ScmFile::CheckInFile(ScmNotify* notify, ScmUser* user, int lockAction, int permanent,
                         int removeWorkingFile, int forceOmega, int refreshWorkingFile,
                         int duplicateOk, const std::string& comment, const std::string& label,
                         const std::string& sourcePath, int reserved,
                         const ScmDateTime& revisionDate) {
  return Call(notify, [&] {
    return Changing(this, [&] {
      auto& project = Project(this);
      RequireLive(*m_state);
      CheckArguments("CheckInFile", lockAction, reserved);
      dadorer::Actor actor = project.ActorFor(user);
      std::string source = text::Trim(In(sourcePath));
      const std::string workPath = source.empty() || removeWorkingFile || refreshWorkingFile
                                       ? dadorer::api::SafeWorkingPathOf(this)
                                       : dadorer::api::WorkingPathOf(this);
      if (source.empty())
        source = workPath;
      fs::FileStat before = fs::Stat(source);
      if (!before.exists || before.isDir)
        ThrowScmException(kScmErrNotFound, "The working file \"" + source + "\" does not exist.");
      bool keywords = project.rec.useKeywordExpansion;
      // No lost updates: a check-in over revisions the working file was not
      // based on goes ahead only with the user's consent.
      int tipSeen = 0;
      if (!BaseAllows(this, notify, actor, source == workPath, &tipSeen))
        return 0;
      dadorer::NewRevision rev;
      rev.expectedTip = tipSeen;
      rev.content = ws::Normalize(fs::ReadAll(source), keywords);
      rev.comment = In(comment);
      rev.label = In(label);
      (void)revisionDate;  // the engine stamps the revision with its own clock
      rev.permanent = permanent != 0;
      rev.forceOmega = forceOmega != 0;
      rev.duplicateOk = duplicateOk != 0;
      if (source == workPath)
        dadorer::api::RecordNext(this, workPath, tipSeen + 1, text::Sha256Hex(rev.content));
      dadorer::LockChange change = lockAction == kScmReleaseLock ? dadorer::LockChange::Release
                                   : lockAction == kScmTakeLock  ? dadorer::LockChange::Take
                                                                 : dadorer::LockChange::Leave;
      dadorer::api::RunChangeHook();
      dadorer::CheckInResult res = project.repo->CheckIn(actor, m_state->rec.id, rev, change);
      m_state->rec = res.file;
      m_state->revisionsLoaded = false;
      if (source == workPath) {
        // The working file is changed only once the revision is in the
        // project: a change set may still be dropped.
        std::string expanded;
        if (!removeWorkingFile && refreshWorkingFile)
          expanded = WorkingContent(project, res.file, res.revision, rev.content);
        bool rewrite = !expanded.empty() && expanded != rev.content;
        project.AfterCommit([this, workPath, removeWorkingFile, rewrite,
                             expanded = std::move(expanded), readOnly = before.readOnly,
                             revision = res.revision] {
          if (removeWorkingFile) {
            fs::RemoveFile(workPath);
            m_state->cache.valid = false;
            return;
          }
          if (rewrite) {
            fs::WriteAtomic(workPath, expanded, false);
            if (readOnly)
              fs::SetReadOnly(workPath, true);
          }
          dadorer::api::RecordBase(this, workPath, revision);
        });
      }
      return 1;
    });
  });
}

int ScmFile::CheckOutFile(ScmNotify* notify, ScmUser* user, int lockAction, int revisionNumber,
                          const std::string& label, const ScmDateTime& asOfDate,
                          int overwriteChanged, int leaveWritable, const std::string& targetFolder,
                          int reserved) {
  return Call(notify, [&] {
    return Changing(this, [&] {
      auto& project = Project(this);
      RequireLive(*m_state);
      CheckArguments("CheckOutFile", lockAction, reserved);
      dadorer::Actor actor = project.ActorFor(user);
      // Fresh state first: the lock and the tip may have changed elsewhere.
      m_state->rec = project.repo->ReadFile(m_state->rec.id);
      RequireLive(*m_state);
      m_state->revisionsLoaded = false;
      const auto& revs = Revs(this);
      const dadorer::RevisionRecord* chosen = nullptr;
      std::string wantLabel = In(label);
      if (revisionNumber > 0) {
        for (const auto& r : revs)
          if (r.number == revisionNumber)
            chosen = &r;
        if (!chosen)
          ThrowScmException(kScmErrNotFound, "File \"" + m_state->rec.name + "\" has no revision " +
                                                 std::to_string(revisionNumber) + ".");
      } else if (!wantLabel.empty()) {
        for (const auto& r : revs)
          if (r.label == wantLabel)
            chosen = &r;
        if (!chosen)
          ThrowScmException(
              kScmErrNotFound,
              "File \"" + m_state->rec.name + "\" has no revision labelled \"" + wantLabel + "\".");
      } else if (!asOfDate.IsUnset()) {
        std::int64_t t = asOfDate.ToUnixTime();
        for (const auto& r : revs)
          if (r.time <= t)
            chosen = &r;
        if (!chosen)
          ThrowScmException(kScmErrNotFound,
                            "File \"" + m_state->rec.name + "\" has no revision that old.");
      } else {
        if (revs.empty())
          ThrowScmException(kScmErrNotAProject,
                            "File \"" + m_state->rec.name + "\" has no revision.");
        chosen = &revs.back();
      }
      const dadorer::RevisionRecord rev = *chosen;

      std::string folder = text::Trim(In(targetFolder));
      const bool toWorkingFolder = folder.empty();
      folder = toWorkingFolder ? dadorer::api::WorkingFolderOf(this)
                               : text::WithTrailingSeparator(folder);
      // Checked before the lock is taken and before any folder is made.
      // A target folder is the caller's own; the name is still the project's.
      std::string badName = ws::WhyNotAFileName(m_state->rec.name);
      if (!toWorkingFolder && !badName.empty())
        ThrowScmException(kScmErrInvalidArgument,
                          "The project's file name cannot be a file: " + badName + ".");
      const std::string path =
          toWorkingFolder ? dadorer::api::SafeWorkingPathOf(this) : folder + m_state->rec.name;

      // Locks first, so that a lock that cannot be had changes nothing on disk.
      if (lockAction == kScmTakeLock) {
        bool taken = false;
        m_state->rec = project.repo->Lock(actor, m_state->rec.id, "", true, &taken);
        if (!taken)
          ThrowScmException(kScmErrLockedByOther,
                            "File \"" + m_state->rec.name + "\" is locked by " +
                                m_state->rec.lock.userName + ". Check-out with lock refused.");
      }

      bool keywords = project.rec.useKeywordExpansion;
      ws::StatCache scratch;
      auto current = toWorkingFolder ? dadorer::api::WorkingHashOf(this)
                                     : ws::WorkingHash(path, keywords, scratch);
      // What the workspace record says of the working file is a cache that
      // anyone who can write the record can rewrite: the overwrite decides
      // on the file's content as it is on the disk.
      if (current && *current != rev.hash && toWorkingFolder)
        current = ws::WorkingHash(path, keywords, scratch);
      bool write = true;
      if (current && *current == rev.hash) {
        write = false;  // already equal
      } else if (current) {
        bool inSomeRevision = false;
        for (const auto& r : revs)
          if (r.hash == *current)
            inSomeRevision = true;
        if (!inSomeRevision && !overwriteChanged) {
          const std::string question =
              "The working file \"" + path +
              "\" has changes that are in no revision.\n\nOverwrite it with revision " +
              std::to_string(rev.number) + " and lose the changes?";
          if (!notify || !notify->CanAsk())
            ThrowScmException(kScmErrWorkingFileChanged,
                              "The working file \"" + path +
                                  "\" has changes that are in no revision; check-out refused.");
          int answer = notify->Ask(question, kScmButtonsYesNoCancel, kScmAnswerNo);
          if (answer != kScmAnswerYes)
            return 0;
        }
      }

      if (write && toWorkingFolder &&
          !dadorer::api::ConfirmWriteFolder(Dadorer(), notify, folder, path))
        return 0;
      if (write) {
        std::string stored = project.repo->ReadRevisionContent(m_state->rec.id, rev.number);
        fs::MakeDirs(folder);
        fs::WriteAtomic(path, WorkingContent(project, m_state->rec, rev, stored), false);
        if (!project.rec.timeStampAtCheckOut)
          fs::SetModTime(path, rev.time);
      }
      if (lockAction == kScmReleaseLock && m_state->rec.lock.userId == actor.userId) {
        bool released = false;
        m_state->rec = project.repo->Unlock(actor, m_state->rec.id, "", &released);
      }
      if (!leaveWritable) {
        bool mine = m_state->rec.lock.userId == actor.userId;
        fs::SetReadOnly(path, !mine);
      }
      if (toWorkingFolder)
        dadorer::api::RecordBase(this, path, rev);
      return 1;
    });
  });
}

int ScmFile::RevisionCount() {
  return Call(nullptr, [&] { return static_cast<int>(Revs(this).size()); });
}

// Comes from the cached record, while RevisionCount may have to load the history first.
int ScmFile::TipRevisionNumber() {
  return m_state->rec.tipNumber;
}

std::vector<ScmRevisionInfo> ScmFile::Revisions() {
  return Call(nullptr, [&] {
    std::vector<ScmRevisionInfo> out;
    for (const auto& r : Revs(this))
      out.push_back(dadorer::api::RevisionInfoOf(r));
    return out;
  });
}

std::string ScmFile::RevisionContent(int revisionNumber) {
  return Call(nullptr, [&] {
    // Zero or a negative number means the tip, as the cached record knows it.
    int n = revisionNumber > 0 ? revisionNumber : m_state->rec.tipNumber;
    return Project(this).repo->ReadRevisionContent(m_state->rec.id, n);
  });
}

// Nothing waits to be committed here, as the methods above pass their changes to the repository
// themselves.
void ScmFile::CommitPending() {}
void ScmFile::DiscardPending() {
  // Replaces the cached record with the one the project holds.
  m_state->rec = Project(this).repo->ReadFile(m_state->rec.id);
}
