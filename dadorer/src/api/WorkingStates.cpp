#include "dadorer/ScmWorkingStates.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "api/Boundary.h"
#include "api/State.h"
#include "dadorer/ScmDadorer.h"
#include "dadorer/ScmFile.h"
#include "dadorer/ScmSubproject.h"
#include "fs/Fs.h"
#include "text/Text.h"
#include "workspace/WorkingFile.h"
#include "workspace/WorkspaceRecord.h"

using dadorer::api::Call;
using dadorer::api::FileState;
using dadorer::api::Out;
using dadorer::api::ProjectState;
using dadorer::api::SubprojectState;
namespace ws = dadorer::workspace;

namespace {
constexpr std::uint32_t kNone = UINT32_MAX;
}  // namespace

// One row a file. A file with an object (its subproject's list was loaded
// before, or it was named on its own) is asked through the object; the
// others are looked at from their rows alone.
struct ScmWorkingStates::Rows {
  struct Row {
    ScmFile* object = nullptr;
    std::int64_t id = 0;
    std::uint32_t name = 0;  // where its name begins in `names`
    std::uint32_t folder = 0, subproject = 0;
    std::uint32_t lock = kNone;
    int tip = 0;
    bool exists = false, checkIn = false, checkOut = false;
  };
  struct Lock {
    std::string holder;
    std::int64_t time = 0;  // 0: not known
  };
  // What was added, as AddTree and AddFile were called.
  struct Item {
    ScmSubproject* tree;
    ScmFile* file;
  };
  std::vector<Item> items;
  bool read = false;

  std::vector<Row> rows;
  std::string names;                 // each name followed by a NUL
  std::vector<std::string> folders;  // the rows' working folders
  std::vector<ScmSubproject*> subs;  // the rows' subprojects
  std::vector<Lock> locks;
  // Until the working files were looked at: each row's tip hash.
  std::vector<dadorer::text::HexHash> tipHashes;
  // The rows by the hash of their folded working paths, made when first
  // asked for.
  struct Folded {
    std::size_t hash;
    std::uint32_t row;
    bool operator<(const Folded& o) const { return hash < o.hash; }
  };
  std::vector<Folded> folded;
  bool foldedMade = false;
  std::string FoldedPath(const Row& r) const {
    std::string path = folders[r.folder];
    path.append(NameOf(r));
    return dadorer::text::FoldKey(path);
  }

  std::string_view NameOf(const Row& r) const { return std::string_view(names.data() + r.name); }
  std::uint32_t FolderIndex(const std::string& folder) {
    if (folders.empty() || folders.back() != folder)
      folders.push_back(folder);
    return static_cast<std::uint32_t>(folders.size() - 1);
  }
  std::uint32_t SubIndex(ScmSubproject* sub) {
    if (subs.empty() || subs.back() != sub)
      subs.push_back(sub);
    return static_cast<std::uint32_t>(subs.size() - 1);
  }
  void Add(ScmSubproject* sub, ScmFile* object, const dadorer::FileRecord& rec,
           const std::string& folder) {
    Row r;
    r.object = object;
    r.id = rec.id;
    r.name = static_cast<std::uint32_t>(names.size());
    names.append(rec.name).push_back('\0');
    r.folder = FolderIndex(folder);
    r.subproject = SubIndex(sub);
    r.tip = rec.tipNumber;
    if (!rec.lock.userName.empty()) {
      r.lock = static_cast<std::uint32_t>(locks.size());
      locks.push_back({rec.lock.userName, rec.lock.userId ? rec.lock.time : 0});
    }
    rows.push_back(r);
    tipHashes.push_back(rec.tipHash);
  }
  void AddObject(ScmFile* f) {
    const FileState& st = FileState::Of(f);
    Add(f->Subproject(), f, st.rec, dadorer::api::WorkingFolderRefOf(f));
  }
  void AddTree(ProjectState& project, ScmSubproject* sub) {
    if (SubprojectState::Of(sub).filesLoaded) {
      for (ScmFile* f : sub->Files())
        if (!f->IsRemoved())
          AddObject(f);
    } else {
      std::vector<std::string> keys;
      const std::string& dir = SubprojectState::Of(sub).rec.workingDir;
      std::vector<dadorer::FileRecord> recs = project.ReadList(sub, false, keys);
      if (sub == project.root && rows.empty() && project.filesAheadValid) {
        // The whole project's rows, made room for at once: grown one by
        // one, the rows would take up to twice their room.
        rows.reserve(project.filesAheadCount);
        tipHashes.reserve(project.filesAheadCount);
        names.reserve(project.filesAheadCount * 24);
      }
      for (const dadorer::FileRecord& rec : recs)
        if (!rec.removed)
          Add(sub, nullptr, rec, rec.workFolder.empty() ? dir : rec.workFolder);
    }
    for (ScmSubproject* c : sub->Children())
      AddTree(project, c);
  }

  void LookAtWorkingFiles(ProjectState& project, std::vector<std::size_t>& changed,
                          std::vector<dadorer::text::HexHash>& changedHashes);
};

void ScmWorkingStates::Rows::LookAtWorkingFiles(
    ProjectState& project, std::vector<std::size_t>& changed,
    std::vector<dadorer::text::HexHash>& changedHashes) {
  // Every file's stat at once, in a few threads, each folder named once.
  std::vector<dadorer::fs::StatFolder> groups;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (groups.empty() || rows[groups.back().first].folder != rows[i].folder)
      groups.push_back({folders[rows[i].folder], i});
  std::vector<dadorer::fs::FileStat> stats(rows.size());
  ws::WorkspaceRecord& record = project.Record();
  std::string path;
  dadorer::fs::StatMany(
      groups, rows.size(), [&](std::size_t i) { return NameOf(rows[i]); },
      [&](std::size_t i) -> dadorer::fs::FileStat& { return stats[i]; },
      [&] {
        // Meanwhile the workspace record reads the folders' rows, which
        // are asked for next.
        ws::RecordEntry e;
        for (const dadorer::fs::StatFolder& g : groups) {
          path.assign(g.path).append(NameOf(rows[g.first]));
          record.Peek(path, e);
        }
      });
  const bool keywords = project.rec.useKeywordExpansion;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Row& r = rows[i];
    if (r.object) {
      r.checkIn = r.object->IsCheckInCandidate(r.exists) != 0;
    } else {
      path.assign(folders[r.folder]).append(NameOf(r));
      ws::RecordEntry e;
      record.Peek(path, e);
      const std::int64_t before = e.cache.recordedNs;
      const bool wasValid = e.cache.valid;
      const dadorer::text::HexHash* hash = ws::CachedHash(e.cache, stats[i]);
      if (!hash) {
        hash = ws::WorkingHash(path, keywords, e.cache, stats[i]);
        if (e.cache.recordedNs != before || e.cache.valid != wasValid)
          record.Put(path, e);
      }
      const dadorer::text::HexHash& tip = tipHashes[i];
      r.exists = hash != nullptr;
      r.checkIn = hash && !(*hash == tip);
      if (r.checkIn) {
        changedHashes.push_back(*hash);
      } else if (hash && e.baseNumber != r.tip) {
        // The tip's content: the tip is its base, whatever the record said.
        e.baseNumber = r.tip;
        e.baseHash = tip;
        e.nextNumber = 0;
        e.nextHash.clear();
        record.Put(path, e);
      }
    }
    if (!r.exists) {
      r.checkIn = false;
      r.checkOut = true;
    } else if (r.checkIn) {
      changed.push_back(i);
    }
  }
}

ScmWorkingStates::ScmWorkingStates(ScmDadorer* project)
    : m_project(project), m_rows(std::make_unique<Rows>()) {}
ScmWorkingStates::~ScmWorkingStates() = default;

void ScmWorkingStates::AddTree(ScmSubproject* subproject) {
  m_rows->items.push_back({subproject, nullptr});
}
void ScmWorkingStates::AddFile(ScmFile* file) {
  m_rows->items.push_back({nullptr, file});
}

void ScmWorkingStates::Read() {
  Call(nullptr, [&] {
    Rows& rs = *m_rows;
    if (rs.read)
      return;
    rs.read = true;
    ProjectState& project = m_project->State();
    m_project->ReadTogether([&] {
      for (const Rows::Item& item : rs.items)
        if (item.tree)
          rs.AddTree(project, item.tree);
        else
          rs.AddObject(item.file);
    });
    rs.items.clear();
    std::vector<std::size_t> changed;
    std::vector<dadorer::text::HexHash> hashes;
    rs.LookAtWorkingFiles(project, changed, hashes);
    std::vector<dadorer::text::HexHash>().swap(rs.tipHashes);
    // The changed files' histories in one read of the project, after the
    // working files were read (a read holds off the project's writers).
    m_project->ReadTogether([&] {
      std::size_t next = 0;
      for (std::size_t i : changed) {
        Rows::Row& r = rs.rows[i];
        if (r.object) {
          r.checkOut = r.object->IsCheckOutCandidate(0) != 0;
          r.tip = r.object->TipRevisionNumber();
          if (r.lock != kNone) {
            ScmDateTime since = r.object->LockTime();
            rs.locks[r.lock].time = since.IsUnset() ? 0 : since.ToUnixTime();
          }
          continue;
        }
        const dadorer::text::HexHash& hash = hashes[next++];
        // The file's record is read with its revisions, so that the tip
        // and the history agree (as a file's object reads them).
        auto& repo = *project.repo;
        dadorer::FileRecord rec = repo.ReadFile(r.id);
        std::vector<dadorer::RevisionRecord> revs = repo.ReadRevisions(r.id);
        if (!revs.empty() && revs.back().number != rec.tipNumber) {
          rec = repo.ReadFile(r.id);  // a check-in landed in between
          revs = repo.ReadRevisions(r.id);
        }
        r.tip = rec.tipNumber;
        // Equal to an older revision: the tip is newer. Anything else is
        // work of its own and must not be offered for overwriting.
        for (const dadorer::RevisionRecord& rev : revs)
          if (hash == rev.hash) {
            r.checkOut = true;
            break;
          }
      }
    });
  });
}

std::size_t ScmWorkingStates::Size() const {
  return m_rows->rows.size();
}

std::string ScmWorkingStates::WorkingFilePath(std::size_t i) const {
  return Call(nullptr, [&] {
    const Rows::Row& r = m_rows->rows.at(i);
    std::string path = m_rows->folders[r.folder];
    path.append(m_rows->NameOf(r));
    return Out(path);
  });
}

std::string ScmWorkingStates::EntityName(std::size_t i) const {
  return Call(nullptr, [&] { return Out(m_rows->NameOf(m_rows->rows.at(i))); });
}

ScmSubproject* ScmWorkingStates::Subproject(std::size_t i) const {
  return m_rows->subs[m_rows->rows.at(i).subproject];
}

int ScmWorkingStates::TipRevisionNumber(std::size_t i) const {
  return m_rows->rows.at(i).tip;
}

std::string ScmWorkingStates::LockHolderName(std::size_t i) const {
  return Call(nullptr, [&] {
    const Rows::Row& r = m_rows->rows.at(i);
    return r.lock == kNone ? std::string() : Out(m_rows->locks[r.lock].holder);
  });
}

ScmDateTime ScmWorkingStates::LockTime(std::size_t i) const {
  const Rows::Row& r = m_rows->rows.at(i);
  if (r.lock == kNone || !m_rows->locks[r.lock].time)
    return ScmDateTime();
  return ScmDateTime::FromUnixTime(m_rows->locks[r.lock].time);
}

bool ScmWorkingStates::WorkingFileExists(std::size_t i) const {
  return m_rows->rows.at(i).exists;
}
bool ScmWorkingStates::IsCheckInCandidate(std::size_t i) const {
  return m_rows->rows.at(i).checkIn;
}
bool ScmWorkingStates::IsCheckOutCandidate(std::size_t i) const {
  return m_rows->rows.at(i).checkOut;
}

bool ScmWorkingStates::HasWorkingFile(const std::string& fullPath) {
  return Call(nullptr, [&] {
    Rows& rs = *m_rows;
    const std::hash<std::string_view> hashOf;
    if (!rs.foldedMade) {
      rs.folded.reserve(rs.rows.size());
      for (std::size_t i = 0; i < rs.rows.size(); ++i)
        rs.folded.push_back({hashOf(rs.FoldedPath(rs.rows[i])), static_cast<std::uint32_t>(i)});
      std::sort(rs.folded.begin(), rs.folded.end());
      rs.foldedMade = true;
    }
    const std::string key = dadorer::text::FoldKey(dadorer::text::Trim(dadorer::api::In(fullPath)));
    auto [from, to] =
        std::equal_range(rs.folded.begin(), rs.folded.end(), Rows::Folded{hashOf(key), 0});
    for (auto it = from; it != to; ++it)
      if (rs.FoldedPath(rs.rows[it->row]) == key)
        return true;
    return false;
  });
}
