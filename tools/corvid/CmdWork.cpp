// Daily work on files: add, check in, check out, lock, unlock, remove.
#include <iostream>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "Commands.h"
#include "SystemText.h"
#include "Errors.h"
#include "Interrupt.h"
#include "Output.h"
#include "text/SafeNames.h"

namespace corvid {

namespace {

// A single file of this size or more shows its progress too.
constexpr std::uint64_t kLargeBytes = 8u << 20;

std::string Shown(ScmFile* f) {
  return ShownFile(f);
}

int Add(Context& ctx) {
  Session s(ctx);
  const auto& paths = ctx.args.Positional();
  if (paths.empty())
    throw UsageError("add takes the files to add");
  std::string comment = ctx.args.Value("message").value_or("added");
  int lock = ctx.args.Has("lock") ? 1 : 0;
  std::vector<std::pair<ScmSubproject*, std::string>> toAdd;
  for (const std::string& p : paths) {
    std::string full = AbsolutePath(p);
    std::error_code ec;
    if (!fs::is_regular_file(PathOf(full), ec))
      Fail("no file " + p);
    if (s.IsProjectStorage(full))
      Refuse(p + " is the project's own storage");
    if (ScmFile* f = s.Root()->FindFile(full, 1); f && !f->IsRemoved())
      Refuse(p + " is in the project already");
  }
  // Subprojects for new folders come first: a change set holds files only.
  for (const std::string& p : paths) {
    fs::path full = PathOf(AbsolutePath(p));
    toAdd.emplace_back(s.SubprojectForFolder(TextOf(full.parent_path()), true),
                       TextOf(full.filename()));
  }
  ScmChangeSet set(&s.Project(), s.Quiet());
  std::vector<ScmFile*> added;
  for (auto& [sp, name] : toAdd) {
    ThrowIfInterrupted("no file was added");
    added.push_back(s.Project().AddFile(s.Quiet(), s.User(), sp, name, 1, sp->WorkingDir(), comment,
                                        "", 0, 0, 0, lock, 0, 0, 0));
  }
  ThrowIfInterrupted("no file was added");
  set.Commit();
  for (ScmFile* f : added) {
    // A file of a removed file's name is that file back, its history kept.
    if (f->TipRevisionNumber() > 1)
      ctx.out << "restored " << Shown(f) << " as revision " << f->TipRevisionNumber();
    else
      ctx.out << "added " << Shown(f);
    ctx.out << (lock ? " (locked)" : "") << "\n";
  }
  return kExitOk;
}

int CheckIn(Context& ctx) {
  Session s(ctx);
  const auto& paths = ctx.args.Positional();
  bool force = ctx.args.Has("force");
  std::vector<ScmFile*> files;
  for (ScmFile* f : s.FilesFor(paths)) {
    if (f->IsCheckInCandidate()) {
      files.push_back(f);
    } else if (!paths.empty()) {
      std::error_code ec;
      ctx.err << "corvid checkin: " << Shown(f)
              << (fs::exists(PathOf(f->WorkingFilePath()), ec) ? " is unchanged"
                                                               : " has no working file")
              << "\n";
    }
  }
  if (files.empty())
    Refuse("nothing to check in");
  // Refusals that need no change: someone else's lock.
  for (ScmFile* f : files) {
    std::string holder = f->LockHolderName();
    if (!holder.empty() && holder != s.User()->EntityName())
      Refuse(Shown(f) + " is locked by " + holder + "; nothing was checked in");
  }
  std::string comment;
  if (auto m = ctx.args.Value("message"))
    comment = *m;
  else
    comment = CommentFromEditor(files.size() == 1 ? Shown(files[0])
                                                  : std::to_string(files.size()) + " files");
  // Someone checked in since this working file was checked out: asked
  // here, before the change set (nothing inside a set asks). --force says yes.
  for (ScmFile* f : files)
    if (!f->ConfirmCheckInBase(force ? s.Consenting() : s.Quiet()))
      Refuse(Shown(f) + ": " + f->CheckedInSinceBase());
  int lockAction = ctx.args.Has("keep-lock") ? kScmTakeLock : kScmReleaseLock;
  std::string label = ctx.args.Value("label").value_or("");
  std::vector<std::uint64_t> sizes;
  std::uint64_t totalBytes = 0;
  for (ScmFile* f : files) {
    std::error_code ec;
    auto size = fs::file_size(PathOf(f->WorkingFilePath()), ec);
    sizes.push_back(ec ? 0 : size);
    totalBytes += sizes.back();
  }
  const bool remote = s.Project().UsingRPCServer();
  Progress bar("checking in", files.size(),
               !ctx.Json() && (files.size() > 1 || totalBytes > kLargeBytes), totalBytes);
  {
    ScmChangeSet set(&s.Project(), s.Quiet());
    std::uint64_t stored = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      ThrowIfInterrupted(StoppedRun(s.Project().ChangeSetsLandWhole(), i, files.size(),
                                    "checked in", "nothing was checked in"));
      files[i]->CheckInFile(s.Quiet(), s.User(), lockAction, 0, 0, 0, 0, 0, comment, label, "", 0,
                            ScmDateTime());
      stored += sizes[i];
      if (!remote)
        bar.BytesAtLeast(stored);
      bar.Step(i + 1);
    }
    ThrowIfInterrupted(StoppedRun(s.Project().ChangeSetsLandWhole(), files.size(), files.size(),
                                  "checked in", "nothing was checked in"));
    bar.FollowTransfers(false);
    set.Commit();
    bar.BytesAtLeast(totalBytes);
  }
  bar.Finish();
  for (ScmFile* f : files)
    ctx.out << "checked in " << Shown(f) << " as revision " << f->TipRevisionNumber() << "\n";
  return kExitOk;
}

// A copy of work of its own beside the working file, before --force
// overwrites it: NAME.orig, else NAME.orig.1, NAME.orig.2, ...
std::string KeepBackup(const std::string& path) {
  std::error_code ec;
  std::string target = path + ".orig";
  for (int n = 1; fs::exists(PathOf(target), ec); ++n)
    target = path + ".orig." + std::to_string(n);
  fs::copy_file(PathOf(path), PathOf(target), ec);
  if (ec)
    Fail("cannot keep a backup of " + path + " as " + target + ": " + ec.message() +
         "; it was not overwritten");
  fs::permissions(PathOf(target), fs::perms::owner_write, fs::perm_options::add, ec);
  return target;
}

// The revision a check-out by label names, or 0 when the file has none.
int RevisionWithLabel(ScmFile* f, const std::string& label) {
  // When several revisions carry the same label, the first in the order of Revisions() is taken.
  for (const ScmRevisionInfo& r : f->Revisions())
    if (r.label == label)
      return r.number;
  return 0;
}

// The project's state a check-out names: a label of the project, a change
// set or a date. Its files by id, and those of it removed since.
struct NamedState {
  std::string what;  // "label R1", "set 12", "2027-01-02 17:00 (set 12)"
  std::map<std::int64_t, ScmStateEntry> files;
  std::vector<ScmStateEntry> removed;
};

// The state --set, --date or a --label that is a label of the project name;
// none for --label of revisions (or nothing given).
std::optional<NamedState> StateToCheckOut(Session& s, Context& ctx,
                                          const std::optional<std::string>& label) {
  std::optional<std::string> set = ctx.args.Value("set"), date = ctx.args.Value("date");
  if ((label ? 1 : 0) + (set ? 1 : 0) + (date ? 1 : 0) > 1)
    throw UsageError("give one of --label, --set and --date");
  std::vector<ScmStateEntry> list;
  NamedState st;
  if (label) {
    // A label of the project names the whole tree; else the label is the
    // revisions' own (and files without it are skipped).
    try {
      list = s.Project().StateOfLabel(*label);
    } catch (ScmException* e) {
      // No such label of the project (or a server too old for them).
      int code = e->ErrorCode();
      if (code != kScmErrNotFound && code != kScmErrInvalidArgument)
        throw;
      e->Release();
      return std::nullopt;
    }
    st.what = "label " + Printable(*label);
  } else if (set) {
    std::int64_t n = PositiveNumber(*set, "--set");
    std::vector<ScmChangeSetInfo> newest = s.Project().ChangeSets(1);
    if (newest.empty() || n > newest[0].number)
      Fail("the project has no change set " + *set);
    list = s.Project().StateAsOfSet(n, nullptr);
    st.what = "set " + std::to_string(n);
  } else if (date) {
    ScmDateTime when;
    if (!ParseDate(*date, when))
      throw UsageError("--date takes a date and time in UTC such as \"2027-01-02 17:00\", not " +
                       *date);
    std::int64_t n = s.Project().ChangeSetAsOf(when);
    list = s.Project().StateAsOfSet(n, nullptr);
    st.what =
        FormatDate(when) + " UTC (" + (n ? "set " + std::to_string(n) : "before any set") + ")";
  } else {
    return std::nullopt;
  }
  for (ScmStateEntry& e : list) {
    if (e.removed)
      st.removed.push_back(e);
    else
      st.files.emplace(e.fileId, e);
  }
  return st;
}

// The working folder of each subproject, by id.
std::map<std::int64_t, std::string> FoldersById(ScmSubproject* root) {
  std::map<std::int64_t, std::string> out;
  std::vector<ScmSubproject*> pending{root};
  while (!pending.empty()) {
    ScmSubproject* sp = pending.back();
    pending.pop_back();
    out[sp->Id()] = sp->WorkingDir();
    for (ScmSubproject* child : sp->Children())
      pending.push_back(child);
  }
  return out;
}

// A file of the state removed from the project since, written back into
// its subproject's working folder (--restore-removed) unless a file is
// there; it is not added to the project. Whether it was refused.
bool RestoreRemoved(Session& s, Context& ctx, const NamedState& state, const ScmStateEntry& e,
                    const std::map<std::int64_t, std::string>& folders) {
  const std::string name = Printable(e.name);
  auto folder = folders.find(e.subprojectId);
  if (!e.revision || folder == folders.end()) {
    ctx.err << "corvid checkout: " << name << ", removed since " << state.what << ": "
            << (e.revision ? "its subproject is gone" : "its revision then is no longer stored")
            << "; not written\n";
    return true;
  }
  std::string path;
  try {
    // The name is the project's (a server's): checked before it makes a path.
    path = dadorer::workspace::SafeWorkingPath(folder->second, e.name);
  } catch (ScmException* ex) {
    ctx.err << "corvid checkout: " << name << ": " << Printable(ex->ErrorString(), true)
            << "; not written\n";
    ex->Release();
    return true;
  }
  std::error_code ec;
  if (fs::exists(PathOf(path), ec) || ec) {
    ctx.out << "removed since " << state.what << ": " << ShownPath(path)
            << " is there already; kept as it is\n";
    return false;
  }
  std::string content = s.Project().RevisionContentOf(e.fileId, e.revision);
  {
    std::ofstream out(PathOf(path), std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) {
      out.close();
      fs::remove(PathOf(path), ec);  // nothing half-written stays
      ctx.err << "corvid checkout: " << ShownPath(path) << " cannot be written\n";
      return true;
    }
  }
  ctx.out << "restored " << ShownPath(path) << " revision " << e.revision << ", removed since "
          << state.what << " (not in the project)\n";
  return false;
}

int CheckOut(Context& ctx) {
  Session s(ctx);
  const auto& paths = ctx.args.Positional();
  bool force = ctx.args.Has("force");
  bool writable = ctx.args.Has("writable");
  bool deleteNew = ctx.args.Has("delete-new");
  bool restoreRemoved = ctx.args.Has("restore-removed");
  int lockAction = ctx.args.Has("lock") ? kScmTakeLock : kScmLeaveLock;
  int revision = 0;
  if (auto r = ctx.args.Value("revision")) {
    try {
      revision = std::stoi(*r);
    } catch (...) {
      throw UsageError("-r takes a revision number");
    }
    if (revision < 1)
      throw UsageError("-r takes a revision number from 1");
  }
  std::optional<std::string> label = ctx.args.Value("label");
  if ((label || ctx.args.Has("set") || ctx.args.Has("date")) && revision)
    throw UsageError("give -r or a state (--label, --set, --date), not both");
  std::optional<NamedState> state = StateToCheckOut(s, ctx, label);
  if (state)
    label.reset();
  if (deleteNew && !state)
    throw UsageError("--delete-new goes with --label of the project, --set or --date");
  if (restoreRemoved && (!state || !paths.empty()))
    throw UsageError(
        "--restore-removed goes with --label of the project, --set or --date of the whole "
        "project");
  bool named = !paths.empty();
  int refused = 0;
  bool outsideHinted = false;
  std::size_t written = 0, labelled = 0, newer = 0;
  std::vector<ScmFile*> candidates = s.FilesFor(paths);
  // Files and bytes as they are written; the bytes of a server's answer
  // count as they come.
  Progress bar("checking out", candidates.size(), !ctx.Json());
  bar.FollowTransfers(true);
  std::uint64_t writtenBytes = 0;
  std::size_t seen = 0;
  for (ScmFile* f : candidates) {
    bar.Step(seen++);
    ThrowIfInterrupted("the files before it were checked out");
    // A name or folder this system will not write (a device name, a
    // control character, a path): said, skipped, and the rest goes on.
    std::string bad = dadorer::workspace::WhyNotAFileName(f->EntityName());
    if (bad.empty())
      bad = dadorer::workspace::WhyNotAWorkingFolder(f->WorkingFolder());
    if (!bad.empty()) {
      ctx.err << "corvid checkout: skipped " << Shown(f) << ": " << bad << "\n";
      ++refused;
      continue;
    }
    int number = revision;
    std::error_code ec;
    bool exists = fs::exists(PathOf(f->WorkingFilePath()), ec);
    bool ownWork = exists && f->IsCheckInCandidate() && !f->IsCheckOutCandidate(0);
    if (state) {
      auto it = state->files.find(f->Id());
      if (it == state->files.end()) {
        // Made after that state: listed, and deleted only when asked.
        ++newer;
        if (!deleteNew || !exists) {
          ctx.out << "not in " << state->what << ": " << Shown(f) << " (kept)\n";
          continue;
        }
        if (ownWork && !force) {
          ctx.err << "corvid checkout: " << Shown(f)
                  << " has local changes; kept (--force deletes it, keeping a backup)\n";
          ++refused;
          continue;
        }
        std::string backup = ownWork ? KeepBackup(f->WorkingFilePath()) : std::string();
        fs::permissions(PathOf(f->WorkingFilePath()), fs::perms::owner_write, fs::perm_options::add,
                        ec);
        if (!fs::remove(f->WorkingFilePath(), ec) || ec)
          Fail("cannot delete " + Shown(f) + ": " + ec.message());
        ctx.out << "deleted " << Shown(f) << ": not in " << state->what;
        if (!backup.empty())
          ctx.out << "; local changes kept in " << ShownPath(backup);
        ctx.out << "\n";
        continue;
      }
      number = it->second.revision;
      if (!number) {
        ctx.err << "corvid checkout: " << Shown(f) << ": its revision of " << state->what
                << " is no longer stored (version limits)\n";
        ++refused;
        continue;
      }
    } else if (label) {
      // A label marks a release of some files: the others are skipped.
      number = RevisionWithLabel(f, *label);
      if (!number) {
        if (named)
          ctx.out << "skipped " << Shown(f) << ": no revision labelled " << *label << "\n";
        continue;
      }
      ++labelled;
    }
    if (number > f->TipRevisionNumber()) {
      ctx.err << "corvid checkout: " << Shown(f) << " has no revision " << number << "\n";
      ++refused;
      continue;
    }
    if (ownWork && !force) {
      ctx.err << "corvid checkout: " << Shown(f)
              << " has local changes; kept (--force overwrites them, keeping a backup)\n";
      ++refused;
      continue;
    }
    // The whole tree at the tip: only what is missing or out of date.
    if (!named && !number && !force && exists && !f->IsCheckOutCandidate(0) &&
        lockAction == kScmLeaveLock)
      continue;
    std::string backup;
    if (ownWork)
      backup = KeepBackup(f->WorkingFilePath());
    auto checkOut = [&](int overwrite) {
      f->CheckOutFile(s.Quiet(), s.User(), lockAction, number, "", ScmDateTime(), overwrite,
                      writable ? 1 : 0, "", 0);
    };
    try {
      try {
        checkOut(ownWork ? 1 : 0);
      } catch (ScmException* e) {
        // The workspace record called the file clean, but the library found
        // work of its own on the disk: with --force it is kept first.
        if (!force || e->ErrorCode() != kScmErrWorkingFileChanged)
          throw;
        e->Release();
        backup = KeepBackup(f->WorkingFilePath());
        checkOut(1);
      }
    } catch (ScmException* e) {
      CliError err = FromScmException(e);
      if (err.Code() != kExitRefused)
        throw err;
      ctx.err << "corvid checkout: " << Shown(f) << ": " << Printable(err.what(), true) << "\n";
      if (!outsideHinted &&
          std::string(err.what()).find("writing there was not allowed") != std::string::npos) {
        ctx.err << "corvid checkout: --allow-folder DIR lets corvid write in a folder outside "
                   "the project's working folder (kept for later runs)\n";
        outsideHinted = true;
      }
      ++refused;
      continue;
    }
    ++written;
    {
      std::error_code ec;
      auto size = fs::file_size(PathOf(f->WorkingFilePath()), ec);
      writtenBytes += ec ? 0 : size;
      bar.BytesAtLeast(writtenBytes);
    }
    bar.Hide();
    ctx.out << "checked out " << Shown(f) << " revision "
            << (number ? number : f->TipRevisionNumber())
            << (lockAction == kScmTakeLock ? " (locked)" : "");
    if (!backup.empty())
      ctx.out << "; local changes kept in " << ShownPath(backup);
    ctx.out << "\n";
  }
  bar.Step(seen);
  bar.Finish();
  if (state) {
    // Files of that state the project no longer holds have no working file
    // to write here.
    if (!named && restoreRemoved) {
      const std::map<std::int64_t, std::string> folders = FoldersById(s.Root());
      for (const ScmStateEntry& e : state->removed)
        if (RestoreRemoved(s, ctx, *state, e, folders))
          ++refused;
    } else if (!named) {
      for (const ScmStateEntry& e : state->removed)
        ctx.out << "removed since " << state->what << ": " << Printable(e.name) << " (revision "
                << e.revision << "), not written (--restore-removed writes it)\n";
    }
    if (newer && !deleteNew)
      ctx.out << newer << (newer == 1 ? " file" : " files") << " not in " << state->what
              << " kept (--delete-new deletes them)\n";
  }
  if (label && !labelled)
    Refuse("no file here has a revision labelled " + *label);
  if (!named && !written && !refused && !state)
    ctx.out << "up to date\n";
  return refused ? kExitRefused : kExitOk;
}

// Takes all the locks or none. Foreign locks are looked for first, so the usual refusal comes
// before anything has changed; the loop after it deals with a lock lost in between.
int Lock(Context& ctx) {
  Session s(ctx);
  if (ctx.args.Positional().empty())
    throw UsageError("lock takes the files to lock");
  std::vector<ScmFile*> files = s.FilesFor(ctx.args.Positional());
  std::string note = ctx.args.Value("message").value_or("");
  const std::string me = s.User()->EntityName();
  for (ScmFile* f : files) {
    std::string holder = f->LockHolderName();
    if (!holder.empty() && holder != me)
      Refuse(Shown(f) + " is locked by " + holder +
             (files.size() > 1 ? "; no file was locked" : ""));
  }
  ScmChangeSet set(&s.Project(), s.Quiet());
  // Only locks that this run acquired. One the user already held is left out, so giving locks back
  // never releases it.
  std::vector<ScmFile*> taken;
  for (ScmFile* f : files) {
    // Has to be read before LockForUser, after which the user's new lock looks the same as an old
    // one.
    bool mine = f->LockHolderName() == me;
    if (!f->LockForUser(s.Quiet(), s.User(), 1, note, 1)) {
      // Taken by someone else since the check above. A server of protocol
      // version 1 took each lock on its own: this run's are given back.
      std::string holder = f->LockHolderName();
      // The holder's name is read before this for the message. Abandoning the set comes first, and
      // only a server project then needs the locks released one by one.
      set.Abandon();
      if (s.IsServer())
        for (ScmFile* t : taken)
          t->UnlockForUser(s.Quiet(), s.User(), 1, "");
      Refuse(Shown(f) + " is locked by " + holder +
             (files.size() > 1 ? "; no file was locked" : ""));
    }
    if (!mine)
      taken.push_back(f);
  }
  set.Commit();
  for (ScmFile* f : files)
    ctx.out << "locked " << Shown(f) << "\n";
  return kExitOk;
}

// Refuses the whole request if any file is locked by someone else. A file with no lock is no
// error: it gets its own line and the exit code stays 0.
int Unlock(Context& ctx) {
  Session s(ctx);
  if (ctx.args.Positional().empty())
    throw UsageError("unlock takes the files to unlock");
  std::vector<ScmFile*> files = s.FilesFor(ctx.args.Positional());
  std::string note = ctx.args.Value("message").value_or("");
  for (ScmFile* f : files) {
    std::string holder = f->LockHolderName();
    if (!holder.empty() && holder != s.User()->EntityName())
      Refuse(Shown(f) + " is locked by " + holder + "; nothing was unlocked");
  }
  ScmChangeSet set(&s.Project(), s.Quiet());
  // Collected in the loop and printed after Commit, so a failure midway leaves no claim that a
  // file was unlocked.
  std::vector<std::string> lines;
  for (ScmFile* f : files) {
    // Read before the unlock, which clears the holder that decides the wording of the line.
    bool held = !f->LockHolderName().empty();
    if (held)
      f->UnlockForUser(s.Quiet(), s.User(), 1, note);
    lines.push_back((held ? "unlocked " : "was not locked: ") + Shown(f));
  }
  set.Commit();
  for (const std::string& l : lines)
    ctx.out << l << "\n";
  return kExitOk;
}

// Resolves all paths and checks all locks before the set opens, so an unknown path or a foreign
// lock refuses the request with nothing removed.
int Remove(Context& ctx) {
  Session s(ctx);
  if (ctx.args.Positional().empty())
    throw UsageError("remove takes the files to remove");
  std::vector<ScmFile*> files;
  for (const std::string& p : ctx.args.Positional())
    files.push_back(s.FileForPath(p));
  for (ScmFile* f : files) {
    std::string holder = f->LockHolderName();
    if (!holder.empty() && holder != s.User()->EntityName())
      Refuse(Shown(f) + " is locked by " + holder + "; nothing was removed");
  }
  int deleteWorking = ctx.args.Has("delete") ? 1 : 0;
  // The names are taken before each removal and printed after the commit, so the output does not
  // need to ask a file that has left the project.
  std::vector<std::string> shown;
  ScmChangeSet set(&s.Project(), s.Quiet());
  for (ScmFile* f : files) {
    shown.push_back(Shown(f));
    // A zero result throws from here, so Commit is not reached and the files already handled in
    // this set stay in the project.
    if (!f->RemoveFromDadorer(s.Quiet(), s.User(), deleteWorking))
      Refuse(Shown(f) + " could not be removed; nothing was removed");
  }
  set.Commit();
  for (const std::string& p : shown)
    ctx.out << "removed " << p << (deleteWorking ? " (working file deleted)" : "") << "\n";
  return kExitOk;
}

}  // namespace

std::vector<Command> WorkCommands() {
  return {
      {"add",
       "Add files to the project",
       "corvid add [-m TEXT] [--lock] FILE...",
       "Adds each FILE as revision 1, to the subproject whose working folder holds it\n"
       "(subprojects for new folders under the project's working folder are made). All\n"
       "files are added in one change set.\n"
       "  -m, --message TEXT  the first revision's comment (default: \"added\")\n"
       "  --lock              keep the files locked for you\n",
       {{"message", 'm', true, false}, {"lock", 0, false, false}},
       Add},
      {"checkin",
       "Check changed files in as new revisions",
       "corvid checkin [-m TEXT] [--keep-lock] [--label NAME] [--force] [FILE|FOLDER...]",
       "Checks in each named file that differs from its tip (default: every changed file\n"
       "of the project), all in one change set: Ctrl-C or a refusal checks in none (on a\n"
       "server project, which takes each file on its own, the files before it stay).\n"
       "Without -m the comment is written in $VISUAL or $EDITOR.\n"
       "A file locked by another user refuses the check-in. When someone checked the\n"
       "file in since your copy was checked out, the check-in is refused unless --force.\n"
       "  -m, --message TEXT  the comment\n"
       "  --keep-lock         keep (or take) the lock afterwards; default: release it\n"
       "  --label NAME        label the new revisions\n"
       "  --force             check in over revisions newer than your copy's base\n",
       {{"message", 'm', true, false},
        {"keep-lock", 0, false, false},
        {"label", 0, true, false},
        {"force", 'f', false, false}},
       CheckIn},
      {"checkout",
       "Write revisions to the working files",
       "corvid checkout [-r N | --label NAME | --set N | --date DATE] [--delete-new] [--lock]\n"
       "                [--restore-removed] [--writable] [--force] [FILE|FOLDER...]",
       "Writes the tip (or revision N, or the revision labelled NAME) of each named file\n"
       "to its working file; without names, every file of the project that is missing or\n"
       "out of date. A working file with local changes is never overwritten (exit 1)\n"
       "unless --force, which first copies it to NAME.orig. Working files are made\n"
       "read-only unless you hold the lock. A file whose name or folder cannot be\n"
       "written here (a device name such as CON, a control character) is named and\n"
       "skipped, and the rest is checked out (exit 1).\n"
       "With a label of the project (see corvid label), a change set or a date, the named\n"
       "files and folders (nothing: the whole project) are written as they were then.\n"
       "Files that did not exist then are listed and kept unless --delete-new; files\n"
       "removed from the project since are listed, not written, unless --restore-removed\n"
       "(never over a file that is there; they stay out of the project).\n"
       "  -r, --revision N    this revision\n"
       "  --label NAME        a label of the project: its state; else the revision with\n"
       "                      this label (files without it are skipped)\n"
       "  --set N             the state once change set N was committed\n"
       "  --date DATE         the state at DATE (UTC, \"2027-01-02 17:00\"; a day alone:\n"
       "                      its end)\n"
       "  --delete-new        delete the working files of files that did not exist then\n"
       "  --restore-removed   write the files removed since into their working folders\n"
       "  --lock              take the lock as well\n"
       "  --writable          leave the working files writable\n"
       "  --force             overwrite local changes, keeping a backup\n",
       {{"revision", 'r', true, false},
        {"label", 0, true, false},
        {"set", 0, true, false},
        {"date", 0, true, false},
        {"delete-new", 0, false, false},
        {"restore-removed", 0, false, false},
        {"lock", 'l', false, false},
        {"writable", 0, false, false},
        {"force", 'f', false, false}},
       CheckOut},
      {"lock",
       "Lock files for yourself",
       "corvid lock [-m NOTE] FILE|FOLDER...",
       "Takes the lock of each file and makes its working file writable; all or none:\n"
       "a file locked by another user locks nothing (exit 1).\n"
       "  -m, --message NOTE  a note kept with the lock\n",
       {{"message", 'm', true, false}},
       Lock},
      {"unlock",
       "Release your locks",
       "corvid unlock [-m NOTE] FILE|FOLDER...",
       "Releases your lock of each file and makes its working file read-only. A lock\n"
       "held by another user is refused (see break-lock).\n"
       "  -m, --message NOTE  a note for the audit log\n",
       {{"message", 'm', true, false}},
       Unlock},
      {"remove",
       "Remove files from the project",
       "corvid remove [--delete] FILE...",
       "Removes the files from the project (their history stays in the vault). A file\n"
       "locked by another user is refused. All or none, in one change set.\n"
       "  --delete            delete the working files too\n",
       {{"delete", 0, false, false}},
       Remove},
  };
}

}  // namespace corvid
