// The working files' state as this user on this machine knows it: the stat
// cache and the base of each working file, kept in the workspace record
// between runs.
#include "api/State.h"
#include "dadorer/ScmException.h"
#include "dadorer/ScmSubproject.h"
#include "dadorer/ScmUser.h"
#include "fs/Fs.h"

namespace ws = dadorer::workspace;

namespace dadorer::api {

ws::WorkspaceRecord& ProjectState::Record() {
  static const std::string none;
  const std::string& user = current ? UserState::Of(current).rec.name : none;
  if (!record || recordUser != user) {
    record.reset();  // the old one's entries are written first
    record = std::make_unique<ws::WorkspaceRecord>(recordFolder, repo->Locator(), user);
    recordUser = user;
    for (auto& [id, f] : files)
      FileState::Of(f.get()).recordRead = false;
  }
  return *record;
}

void ReadRecord(ScmFile* file) {
  if (!FileState::Of(file).recordRead)
    ReadRecord(file, WorkingPathOf(file));
}

void ReadRecord(ScmFile* file, std::string_view path) {
  FileState& st = FileState::Of(file);
  if (st.recordRead)
    return;
  st.recordRead = true;
  ws::RecordEntry e;
  if (!file->Dadorer()->State().Record().Take(path, e))
    return;
  if (!st.cache.valid)
    st.cache = std::move(e.cache);
  if (!st.baseNumber) {
    st.baseNumber = e.baseNumber;
    st.baseHash = std::move(e.baseHash);
    if (e.nextNumber || !e.nextHash.empty())
      st.next.reset(new FileState::Next{e.nextNumber, std::move(e.nextHash)});
    else
      st.next.reset();
  }
}

namespace {
void Keep(ScmFile* file, const std::string& path) {
  FileState& st = FileState::Of(file);
  ws::RecordEntry e;
  e.cache = st.cache;
  e.baseNumber = st.baseNumber;
  e.baseHash = st.baseHash;
  if (st.next) {
    e.nextNumber = st.next->number;
    e.nextHash = st.next->hash;
  }
  file->Dadorer()->State().Record().Put(path, e);
}
}  // namespace

namespace {
// How long a stat taken ahead stays good: a sweep uses it within
// milliseconds; one left over from an interrupted sweep is not used.
constexpr std::int64_t kAheadNs = 100'000'000;
// Two files of one subproject asked for within this long of each other are
// taken for a walk over its files.
constexpr std::int64_t kWalkNs = 1'000'000'000;

// Stats `files` at once (in a few threads), for the sweep that is asking for
// them one by one.
void StatAhead(ProjectState& project, const std::vector<ScmFile*>& files) {
  // Each run of files in one folder named once, the files by their names
  // where they are: a path of its own for each of a large project's files
  // costs more than its stat.
  std::vector<fs::StatFolder> folders;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& folder = WorkingFolderRefOf(files[i]);
    if (folders.empty() || folders.back().path != folder)
      folders.push_back({folder, i});
    // Until the sweep is done, no stat of theirs is taken for fresh: the
    // threads put theirs in place as they go.
    FileState::Of(files[i]).aheadNs = 0;
  }
  std::int64_t taken = ws::CoarseNowNs();
  // While the other threads stat, this one reads the files' entries of the
  // workspace record, which the walk asks for next, in the same order.
  fs::StatMany(
      folders, files.size(),
      [&](std::size_t i) -> std::string_view { return FileState::Of(files[i]).rec.name; },
      [&](std::size_t i) -> fs::FileStat& { return FileState::Of(files[i]).ahead; },
      [&] {
        std::string path;  // one for all: each file's made in it in turn
        for (ScmFile* f : files) {
          path.assign(WorkingFolderRefOf(f)).append(FileState::Of(f).rec.name);
          ReadRecord(f, path);
        }
      });
  for (ScmFile* f : files) {
    FileState& st = FileState::Of(f);
    st.aheadNs = taken;
    st.aheadEpoch = project.statEpoch;
  }
}

// The live files a sweep that reached `file` takes ahead: those of its
// subproject, or, when the walk already swept another subproject just
// before, those of every list of the project loaded so far. A dialog's list
// walks the whole project one folder after another, and most folders are too
// small for a stat ahead of their own to be worth its threads. A walk slower
// than the stats stay fresh (one that loads the lists as it goes) would take
// the whole project again at every folder: with nothing changed since, the
// whole project is taken at most once a walk's interval, and a subproject
// otherwise. A change (a press of Check In) starts a new walk.
std::vector<ScmFile*> SweepFiles(ProjectState& project, ScmFile* file, std::int64_t now) {
  std::vector<ScmFile*> files;
  ScmSubproject* swept = project.lastSweepSub;
  bool wholeProject = project.lastSweepSub && project.lastSweepSub != file->Subproject() &&
                      now - project.lastSweepNs < kWalkNs &&
                      (!project.lastWholeSweepNs || now - project.lastWholeSweepNs >= kWalkNs ||
                       project.lastWholeSweepEpoch != project.statEpoch);
  project.lastSweepSub = file->Subproject();
  project.lastSweepNs = now;
  if (wholeProject) {
    project.lastWholeSweepNs = now;
    project.lastWholeSweepEpoch = project.statEpoch;
    // List by list, as a walk asks for them: each folder's files together
    // (the stats are taken folder by folder) and in the order their states
    // were made. The subproject swept just before is left out: the walk has
    // used its stats already.
    files.reserve(project.files.size());
    for (auto& [id, s] : project.subprojects) {
      const SubprojectState& ss = SubprojectState::Of(s.get());
      if (s.get() == swept || !ss.filesLoaded)
        continue;
      for (ScmFile* f : ss.files)
        if (!FileState::Of(f).rec.removed)
          files.push_back(f);
    }
    return files;
  }
  for (ScmFile* f : SubprojectState::Of(file->Subproject()).files)
    if (!FileState::Of(f).rec.removed)
      files.push_back(f);
  return files;
}

// The working file's stat now: taken ahead by a sweep when a caller walks
// a subproject's files (as the candidates of a dialog do), else its own
// (`path` is made then, if empty).
fs::FileStat StatNow(ScmFile* file, std::string& path) {
  ProjectState& project = file->Dadorer()->State();
  FileState& st = FileState::Of(file);
  std::int64_t now = ws::CoarseNowNs();
  auto fresh = [&] {
    return st.aheadNs && st.aheadEpoch == project.statEpoch && now - st.aheadNs < kAheadNs;
  };
  bool sweep = project.lastStatFile != file && project.lastStatSub == file->Subproject() &&
               now - project.lastStatNs < kWalkNs;
  project.lastStatFile = file;
  project.lastStatSub = file->Subproject();
  project.lastStatNs = now;
  if (!fresh() && sweep)
    StatAhead(project, SweepFiles(project, file, now));
  if (fresh()) {
    st.aheadNs = 0;
    return st.ahead;
  }
  st.aheadNs = 0;
  if (path.empty())
    path = WorkingPathOf(file);
  return fs::Stat(path);
}
}  // namespace

const text::HexHash* WorkingHashOf(ScmFile* file) {
  FileState& st = FileState::Of(file);
  // The path is made only when something needs it: in a walk, the sweep
  // has read the file's record and taken its stat, and the cache answers.
  std::string path;
  if (!st.recordRead) {
    path = WorkingPathOf(file);
    ReadRecord(file, path);
  }
  std::int64_t before = st.cache.recordedNs;
  bool wasValid = st.cache.valid;
  const fs::FileStat now = StatNow(file, path);
  if (const text::HexHash* known = ws::CachedHash(st.cache, now))
    return known;
  if (path.empty())
    path = WorkingPathOf(file);
  const text::HexHash* hash =
      ws::WorkingHash(path, file->Dadorer()->State().rec.useKeywordExpansion, st.cache, now);
  if (st.cache.recordedNs != before || st.cache.valid != wasValid)
    Keep(file, path);
  return hash;
}

void RecordBase(ScmFile* file, const std::string& path, const RevisionRecord& rev) {
  ReadRecord(file);
  FileState& st = FileState::Of(file);
  ++file->Dadorer()->State().statEpoch;
  st.baseNumber = rev.number;
  st.baseHash = rev.hash;
  st.confirmedTip = 0;
  st.next.reset();
  ws::Remember(path, rev.hash, st.cache);
  Keep(file, path);
  // A base is worth keeping at once: another process may check in next.
  if (!file->Dadorer()->State().runningAfterCommit)
    file->Dadorer()->State().Record().Flush();
}

void FlushRecordBeforeCommit(ProjectState& project) {
  ws::WorkspaceRecord& record = project.Record();
  if (record.Flush())
    return;
  ThrowScmException(kScmErrIo,
                    "The workspace record \"" + record.FilePath() + "\" could not be written (" +
                        record.WriteError() +
                        "). Without it what the working file is based on would not be known at "
                        "its next check-in, so nothing was checked in: make room and try again.");
}

void RecordNext(ScmFile* file, const std::string& path, int number, const std::string& hash) {
  ReadRecord(file);
  FileState& st = FileState::Of(file);
  st.next.reset(new FileState::Next{number, text::HexHash(hash)});
  Keep(file, path);
  // Written before the check-in commits (a change set's, before its commit).
  if (file->Dadorer()->State().setDepth == 0)
    FlushRecordBeforeCommit(file->Dadorer()->State());
}

void RecordNextOfNewFile(ProjectState& project, const std::string& path, const std::string& hash) {
  ws::RecordEntry e;
  e.nextNumber = 1;
  e.nextHash = text::HexHash(hash);
  project.Record().Put(path, e);
  if (project.setDepth == 0)
    FlushRecordBeforeCommit(project);
}

void AdoptBase(ScmFile* file, int number, const text::HexHash& hash) {
  FileState& st = FileState::Of(file);
  if (st.baseNumber == number && st.baseHash == hash)
    return;
  st.baseNumber = number;
  st.baseHash = hash;
  st.next.reset();
  Keep(file, WorkingPathOf(file));
}

}  // namespace dadorer::api
