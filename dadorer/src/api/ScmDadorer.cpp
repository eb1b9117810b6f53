#include "dadorer/Dadorer.h"

#include <algorithm>
#include <cstdint>

#include "api/Boundary.h"
#include "api/State.h"
#include "dadorer/ScmException.h"
#include "dadorer/ScmFile.h"
#include "dadorer/ScmNotify.h"
#include "dadorer/ScmSubproject.h"
#include "dadorer/ScmUser.h"
#include "fs/Fs.h"
#include "store/LocalRepository.h"
#include "store/KeptLogon.h"
#include "store/Password.h"
#include "text/Text.h"
#include "workspace/FileRecordPack.h"
#include "workspace/Keywords.h"
#include "workspace/WorkspaceRecord.h"

using dadorer::api::Call;
using dadorer::api::In;
using dadorer::api::Out;

namespace dadorer::api {

Actor ProjectState::ActorFor(ScmUser* user) {
  if (!current)
    ThrowScmException(kScmErrAccessDenied, "Log on to the project first.");
  if (user && user != current)
    ThrowScmException(kScmErrAccessDenied, "Only the logged-on user (" + current->EntityName() +
                                               ") can act in this project.");
  const UserState& u = UserState::Of(current);
  return Actor{u.rec.id, u.rec.name};
}

ScmUser* ProjectState::UserFor(const UserRecord& rec) {
  auto it = users.find(rec.id);
  if (it != users.end()) {
    UserState& st = UserState::Of(it->second.get());
    if (!st.pending)
      st.rec = rec;
    return it->second.get();
  }
  auto st = std::make_unique<UserState>();
  st->rec = rec;
  ScmUser* u = new ScmUser(self, std::move(st));
  users[rec.id].reset(u);
  return u;
}

void ProjectState::LoadUsers() {
  for (const UserRecord& r : repo->ReadUsers())
    UserFor(r);
  usersLoaded = true;
}

ScmSubproject* ProjectState::SubprojectFor(const SubprojectRecord& rec, ScmSubproject* parent) {
  auto it = subprojects.find(rec.id);
  if (it != subprojects.end()) {
    SubprojectState& st = SubprojectState::Of(it->second.get());
    if (!st.pending) {
      bool dirMoved = !text::EqualsNoCase(st.rec.workingDir, rec.workingDir);
      st.rec = rec;
      if (dirMoved)
        st.filesLoaded = false;
    }
    return it->second.get();
  }
  auto st = std::make_unique<SubprojectState>();
  st->rec = rec;
  ScmSubproject* s = new ScmSubproject(self, parent, std::move(st));
  subprojects[rec.id].reset(s);
  return s;
}

ScmSubproject* ProjectState::SubprojectById(std::int64_t id) {
  auto it = subprojects.find(id);
  return it == subprojects.end() ? nullptr : it->second.get();
}

ScmSubproject* ProjectState::Root() {
  if (!root) {
    auto roots = repo->ReadSubprojects(0);
    if (roots.empty())
      ThrowScmException(kScmErrNotAProject, "The project has no root subproject.");
    root = SubprojectFor(roots.front(), nullptr);
  }
  return root;
}

void ProjectState::LoadChildren(ScmSubproject* sub) {
  SubprojectState& st = SubprojectState::Of(sub);
  std::vector<ScmSubproject*> kids;
  for (const SubprojectRecord& r : repo->ReadSubprojects(st.rec.id))
    kids.push_back(SubprojectFor(r, sub));
  st.children = std::move(kids);
  st.childrenLoaded = true;
}

void ProjectState::IndexFile(ScmSubproject* sub, ScmFile* file) {
  SubprojectState& st = SubprojectState::Of(sub);
  if (st.pathIndexBuilt)
    st.fileByPathKey[text::FoldKey(WorkingPathOf(file))] = file;
}

void ProjectState::IndexPaths(ScmSubproject* sub) {
  SubprojectState& st = SubprojectState::Of(sub);
  if (st.pathIndexBuilt)
    return;
  st.fileByPathKey.clear();
  st.fileByPathKey.reserve(st.files.size());
  for (ScmFile* f : st.files)
    st.fileByPathKey[text::FoldKey(WorkingPathOf(f))] = f;
  st.pathIndexBuilt = true;
}

bool ProjectState::TakeFilesAhead(std::int64_t subId, const std::uint32_t** begin,
                                  const std::uint32_t** end) {
  const bool justRead = !filesAheadRead;  // then the serial was read just now
  if (!filesAheadRead) {
    filesAheadRead = true;
    if (ReadFilesAhead() && filesAhead.size() < UINT32_MAX) {
      // Counted first, then each record's place put with its subproject's.
      for (const FileRecord& r : filesAhead)
        ++filesAheadOf[r.subprojectId].end;
      std::size_t at = 0;
      for (auto& [id, range] : filesAheadOf) {
        range.begin = at;
        at += range.end;
        range.end = range.begin;
      }
      filesAheadOrder.resize(filesAhead.size());
      for (std::size_t i = 0; i < filesAhead.size(); ++i)
        filesAheadOrder[filesAheadOf[filesAhead[i].subprojectId].end++] =
            static_cast<std::uint32_t>(i);
      filesAheadValid = true;
      filesAheadCount = keptLists ? keptIndex.files : filesAhead.size();
      files.reserve(files.size() + filesAheadCount);
    } else {
      filesAhead.clear();
    }
  }
  if (!filesAheadValid || filesAheadTaken.count(subId))
    return false;
  if (!justRead && repo->CurrentSerial() != filesAheadSerial) {
    DropFilesAhead();
    return false;
  }
  filesAheadTaken.insert(subId);
  *begin = *end = nullptr;
  auto it = filesAheadOf.find(subId);
  if (it != filesAheadOf.end()) {
    *begin = filesAheadOrder.data() + it->second.begin;
    *end = filesAheadOrder.data() + it->second.end;
    filesAheadOf.erase(it);
  }
  return true;
}

namespace {
// A kept list's part holds this many files at most: one bigger subproject
// reads a few rows rather than one large one.
constexpr std::size_t kKeptPartMost = 256;
}  // namespace

bool ProjectState::ReadFilesAhead() {
  // The lists as this user's record kept them when the project was last
  // opened in the same state; else the project's table, kept for the next
  // process.
  ChangeMark mark;
  const bool keep = current && repo->ReadChangeMark(mark) && mark.stamped;
  if (keep && Record().ReadFileListIndex(mark.serial, mark.stamp, keptIndex)) {
    keptLists = true;
    filesAheadSerial = mark.serial;
    return true;
  }
  if (!repo->ReadLiveFiles(filesAhead, mark))
    return false;
  filesAheadSerial = mark.serial;
  if (keep && mark.stamped && KeepFilesAhead(mark) &&
      Record().ReadFileListIndex(mark.serial, mark.stamp, keptIndex)) {
    // Taken from the record from now on, a list at a time, as by the next
    // process: the whole project's records are not held while its lists
    // are made.
    std::vector<FileRecord>().swap(filesAhead);
    keptLists = true;
  }
  return true;
}

bool ProjectState::KeepFilesAhead(const ChangeMark& mark) {
  // The records' places by subproject; each subproject's list is put in
  // folded-name order (as it is kept in memory) and packed when the record
  // asks for it, so that one list's names and bytes are held at a time.
  std::vector<std::uint32_t> order(filesAhead.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return filesAhead[a].subprojectId < filesAhead[b].subprojectId;
  });
  std::size_t next = 0;
  struct Named {
    std::string key;
    std::uint32_t at;
  };
  std::vector<Named> names;
  using Step = workspace::WorkspaceRecord::ListStep;
  return Record().KeepFileLists(
      mark.serial, mark.stamp, [&](workspace::WorkspaceRecord::FileList& list) {
        if (next == order.size())
          return Step::kDone;
        const std::int64_t sub = filesAhead[order[next]].subprojectId;
        names.clear();
        for (; next < order.size() && filesAhead[order[next]].subprojectId == sub; ++next)
          names.push_back({text::FoldKey(filesAhead[order[next]].name), order[next]});
        std::sort(names.begin(), names.end(),
                  [](const Named& a, const Named& b) { return a.key < b.key; });
        list.subproject = sub;
        list.files = 0;
        list.parts.clear();
        std::vector<const FileRecord*> recs;
        for (std::size_t i = 0; i < names.size(); i += recs.size()) {
          recs.clear();
          for (std::size_t k = i; k < names.size() && recs.size() < kKeptPartMost; ++k)
            recs.push_back(&filesAhead[names[k].at]);
          std::string part;
          if (!workspace::PackFileListPart(recs, part))
            return Step::kGiveUp;  // not kept: the next process reads the project's table
          list.parts.push_back(std::move(part));
          list.files += static_cast<std::uint32_t>(recs.size());
        }
        return Step::kList;
      });
}

bool ProjectState::TakeKeptFiles(std::int64_t id, std::vector<FileRecord>& recs) {
  auto kept = keptIndex.lists.find(id);
  if (kept == keptIndex.lists.end())
    return true;  // it had no files
  const std::size_t count = kept->second.files;
  // Room for the whole list at once: a growing list moves every record again.
  recs.reserve(count);
  bool ok = Record().ReadFileList(keptIndex, id, [&](std::string_view bytes) {
    const std::size_t from = recs.size();
    if (!workspace::UnpackFileListPart(bytes, recs))
      return false;
    for (std::size_t i = from; i < recs.size(); ++i)
      if (recs[i].subprojectId != id)
        return false;
    return true;
  });
  ok = ok && recs.size() == count;  // every file the list was kept with
  if (!ok) {
    // Trusted no further: the next process reads the project's table.
    Record().DropFileLists();
    keptLists = false;
    recs.clear();
  }
  return ok;
}

void ProjectState::DropFilesAhead() {
  filesAheadValid = false;
  keptLists = false;
  std::vector<FileRecord>().swap(filesAhead);
  std::vector<std::uint32_t>().swap(filesAheadOrder);
  filesAheadOf.clear();
  filesAheadTaken.clear();
}

std::vector<FileRecord> ProjectState::ReadList(ScmSubproject* sub, bool alone,
                                               std::vector<std::string>& keys) {
  SubprojectState& st = SubprojectState::Of(sub);
  const std::uint32_t *begin = nullptr, *end = nullptr;
  std::vector<FileRecord> recs;
  bool ahead = !(alone && !filesAheadRead) && TakeFilesAhead(st.rec.id, &begin, &end);
  bool kept = false;
  if (ahead && keptLists) {
    kept = TakeKeptFiles(st.rec.id, recs);
    if (!kept) {
      // No list ahead for this subproject or any after it.
      DropFilesAhead();
      ahead = false;
    }
  } else if (ahead) {
    recs.reserve(static_cast<std::size_t>(end - begin));
    for (const std::uint32_t* i = begin; i != end; ++i)
      recs.push_back(std::move(filesAhead[*i]));
    // Once every list was handed out, what is left of the records is
    // given back: a walk over a large project holds them no longer.
    if (filesAheadOf.empty()) {
      std::vector<FileRecord>().swap(filesAhead);
      std::vector<std::uint32_t>().swap(filesAheadOrder);
    }
  }
  if (!ahead)
    recs = repo->ReadFiles(st.rec.id);
  keys.clear();
  keys.reserve(recs.size());
  for (const FileRecord& r : recs)
    keys.push_back(text::FoldKey(r.name));
  // In folded-name order, as the store lists them (a kept list was kept
  // so): by the names' first eight bytes as a number, the rest only where
  // those are equal.
  if (ahead && !(kept && std::is_sorted(keys.begin(), keys.end()))) {
    struct Key {
      std::uint64_t head;
      std::uint32_t at;
    };
    std::vector<Key> order;
    order.reserve(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::string& name = keys[k];
      std::uint64_t head = 0;
      for (std::size_t i = 0; i < 8; ++i)
        head = head << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
      order.push_back({head, static_cast<std::uint32_t>(k)});
    }
    std::sort(order.begin(), order.end(), [&](const Key& a, const Key& b) {
      if (a.head != b.head)
        return a.head < b.head;
      return keys[a.at] < keys[b.at];
    });
    std::vector<FileRecord> sorted;
    std::vector<std::string> sortedKeys;
    sorted.reserve(recs.size());
    sortedKeys.reserve(keys.size());
    for (const Key& k : order) {
      sorted.push_back(std::move(recs[k.at]));
      sortedKeys.push_back(std::move(keys[k.at]));
    }
    recs = std::move(sorted);
    keys = std::move(sortedKeys);
  }
  return recs;
}

void ProjectState::LoadFiles(ScmSubproject* sub, bool alone) {
  SubprojectState& st = SubprojectState::Of(sub);
  std::vector<std::string> keys;
  std::vector<FileRecord> recs = ReadList(sub, alone, keys);
  st.fileByPathKey.clear();
  st.pathIndexBuilt = false;
  std::vector<ScmFile*> list;
  list.reserve(recs.size());
  // Room made for the states of a list read for the first time (only the
  // lists asked for: an open that looks at one subproject makes one's).
  if (st.files.empty())
    filePool.Reserve(recs.size());
  for (std::size_t i = 0; i < recs.size(); ++i)
    list.push_back(FileFor(sub, std::move(recs[i]), std::move(keys[i])));
  st.files = std::move(list);
  st.filesLoaded = true;
}

ScmFile* ProjectState::FileFor(ScmSubproject* sub, FileRecord rec) {
  std::string key = text::FoldKey(rec.name);
  return FileFor(sub, std::move(rec), std::move(key));
}

ScmFile* ProjectState::FileFor(ScmSubproject* sub, FileRecord rec, std::string nameKey) {
  auto [it, made] = files.try_emplace(rec.id);
  if (!made) {
    FileState& st = FileState::Of(it->second.get());
    if (st.rec.tipNumber != rec.tipNumber)
      st.revisionsLoaded = false;
    if (st.rec.name != rec.name)
      st.nameKey = std::move(nameKey);
    st.rec = std::move(rec);
    return it->second.get();
  }
  try {
    std::unique_ptr<FileState> st(new (filePool) FileState());
    st->nameKey = std::move(nameKey);
    st->rec = std::move(rec);
    it->second.reset(new ScmFile(sub, std::move(st)));
  } catch (...) {
    files.erase(it);  // no entry without its object
    throw;
  }
  return it->second.get();
}

int ProjectState::Poll() {
  ChangeSet cs = repo->ChangesSince(serial);
  auto reloadSub = [&](ScmSubproject* s) {
    SubprojectState& st = SubprojectState::Of(s);
    SubprojectRecord r = repo->ReadSubproject(st.rec.id);
    SubprojectFor(r, s->Parent());
    st.childrenLoaded = false;
    st.filesLoaded = false;
  };
  auto reloadFile = [&](ScmFile* f) {
    FileState& st = FileState::Of(f);
    FileRecord r = repo->ReadFile(st.rec.id);
    if (st.rec.tipNumber != r.tipNumber)
      st.revisionsLoaded = false;
    st.rec = r;
  };
  if (cs.reloadAll) {
    if (!pending)
      rec = repo->ReadProject();
    if (usersLoaded)
      LoadUsers();
    for (auto& [id, s] : subprojects)
      reloadSub(s.get());
    for (auto& [id, f] : files)
      reloadFile(f.get());
    serial = cs.serial;
    return 1;
  }
  int seen = 0;
  for (const Change& c : cs.changes) {
    ++seen;
    switch (c.kind) {
      case Change::Project:
        if (!pending)
          rec = repo->ReadProject();
        break;
      case Change::User:
        if (usersLoaded || users.count(c.id))
          LoadUsers();
        break;
      case Change::Subproject:
        if (ScmSubproject* s = SubprojectById(c.id))
          reloadSub(s);
        break;
      case Change::File:
        if (auto it = files.find(c.id); it != files.end())
          reloadFile(it->second.get());
        break;
    }
  }
  // Only now: a reading that failed part way is done again on the next poll.
  serial = cs.serial;
  return seen;
}

namespace {
std::unique_ptr<ProjectState> NewState(ScmDadorer* self, std::unique_ptr<Repository> repo) {
  auto st = std::make_unique<ProjectState>();
  st->self = self;
  st->repo = std::move(repo);
  st->rec = st->repo->ReadProject();
  st->serial = st->repo->CurrentSerial();
  st->recordFolder = dadorer::workspace::RecordFolder();
  return st;
}

[[noreturn]] void NoServer() {
  ThrowScmException(kScmErrUnavailable, "Server projects are not available in this build.");
}

ScmUser* DoLogin(ProjectState& st, ScmNotify* notify, const std::string& name,
                 const std::string& password) {
  UserRecord rec;
  try {
    rec = st.repo->Authenticate(name, password);
  } catch (ScmException* e) {
    if (e->ErrorCode() == kScmErrBadPassword) {
      // The Log On dialog tells a rejected password (reported) from a
      // name that is not a member (not reported) by this flag.
      if (notify)
        notify->ReportError(e->ErrorString());
      e->SetReported(true);
    }
    throw;
  }
  ScmUser* u = st.UserFor(rec);
  UserState::Of(u).password = password;
  st.current = u;
  st.passwordChecked = st.rec.useSecurity && !st.repo->IsRemote();
  return u;
}
}  // namespace

}  // namespace dadorer::api

using dadorer::api::ProjectState;
using dadorer::api::SubprojectState;
using dadorer::api::UserState;

ScmDadorer::ScmDadorer(ScmNotify* notify, const std::string& projectFilePath) {
  Call(notify, [&] {
    InitPapiFromDll();
    std::string path = dadorer::text::Trim(In(projectFilePath));
    if (path.empty())
      ThrowScmException(kScmErrInvalidArgument, "No project file was given.");
    m_state = dadorer::api::NewState(this, dadorer::OpenLocalRepository(path));
  });
}

ScmDadorer::ScmDadorer(ScmNotify* notify, const ScmServerDadorer& serverDadorer,
                       const std::string& userName, const std::string& password) {
  Call(notify, [&] {
    InitPapiFromDll();
    const auto& hooks = dadorer::GetRemoteHooks();
    if (!hooks.open)
      dadorer::api::NoServer();
    m_state = dadorer::api::NewState(this, hooks.open(serverDadorer, In(userName), In(password)));
    dadorer::api::DoLogin(*m_state, notify, In(userName), In(password));
  });
}

ScmDadorer::ScmDadorer(ScmNotify* notify, const ScmServerDadorer& serverDadorer,
                       const std::string& userName, const ScmServerTicket& ticket) {
  Call(notify, [&] {
    InitPapiFromDll();
    const auto& hooks = dadorer::GetRemoteHooks();
    if (!hooks.openWithTicket)
      dadorer::api::NoServer();
    m_state = dadorer::api::NewState(
        this, hooks.openWithTicket(serverDadorer, In(userName), ticket.id, ticket.secret));
    ProjectState& st = *m_state;
    for (const dadorer::UserRecord& u : st.repo->ReadUsers())
      if (dadorer::text::EqualsNoCase(u.name, dadorer::text::Trim(In(userName))))
        st.current = st.UserFor(u);
    if (!st.current)
      ThrowScmException(kScmErrNotMember,
                        "User \"" + In(userName) + "\" is not a member of this project.");
  });
}

ScmDadorer::ScmDadorer(ScmNotify* notify, const std::string& dadorerName,
                       const std::string& workingDir, const std::string& fileName,
                       const std::string& filePath, const std::string& userName,
                       const std::string& password, int auditLog, int vaultFormat, int encrypt) {
  Call(notify, [&] {
    InitPapiFromDll();
    if (vaultFormat == 1)
      ThrowScmException(kScmErrInvalidArgument,
                        "The PVCS vault format is not supported; projects use the native format.");
    std::string name = dadorer::text::Trim(In(fileName));
    std::string folder = dadorer::text::Trim(In(filePath));
    if (name.empty())
      ThrowScmException(kScmErrInvalidArgument, "Dadorer file required.");
    if (name.find_first_of("\\/:*?\"<>|") != std::string::npos)
      ThrowScmException(kScmErrInvalidArgument,
                        "File name cannot contain any of these characters:  \\ / : * ? \" < > |");
    if (dadorer::text::NameOf(name).find('.') == std::string::npos)
      name += ".cvp";
    if (folder.empty())
      ThrowScmException(kScmErrInvalidArgument, "Enter a valid path for the project file.");
    std::string path = dadorer::text::WithTrailingSeparator(folder) + name;
    dadorer::ProjectRecord rec;
    rec.name = In(dadorerName);
    rec.defaultWorkingDir = In(workingDir);
    rec.auditLog = auditLog != 0;
    rec.vaultFormat = 0;
    rec.encrypt = encrypt != 0;
    auto repo = dadorer::CreateLocalRepository(path, rec, In(userName), In(password));
    m_state = dadorer::api::NewState(this, std::move(repo));
    dadorer::api::DoLogin(*m_state, notify, In(userName), In(password));
  });
}

ScmDadorer::ScmDadorer(ScmNotify* notify, const ScmServerDadorer& serverDadorer,
                       const std::string& workingDir, const std::string& userName,
                       const std::string& password, int auditLog, int vaultFormat, int encrypt) {
  Call(notify, [&] {
    InitPapiFromDll();
    if (vaultFormat == 1)
      ThrowScmException(kScmErrInvalidArgument,
                        "The PVCS vault format is not supported; projects use the native format.");
    const auto& hooks = dadorer::GetRemoteHooks();
    if (!hooks.create)
      dadorer::api::NoServer();
    dadorer::ProjectRecord rec;
    rec.name = In(serverDadorer.ServerDadorerName());
    rec.defaultWorkingDir = In(workingDir);
    rec.auditLog = auditLog != 0;
    rec.encrypt = encrypt != 0;
    m_state =
        dadorer::api::NewState(this, hooks.create(serverDadorer, rec, In(userName), In(password)));
    dadorer::api::DoLogin(*m_state, notify, In(userName), In(password));
  });
}

ScmDadorer::~ScmDadorer() = default;

std::string ScmDadorer::EntityName() const {
  return Call(nullptr, [&] { return Out(m_state->rec.name); });
}

std::string ScmDadorer::DadorerFullPath() const {
  return Call(nullptr, [&] { return Out(m_state->repo->Locator()); });
}
std::string ScmDadorer::DadorerPath() const {
  return Call(nullptr, [&] { return Out(m_state->repo->ProjectFolder()); });
}
std::string ScmDadorer::VaultPath() const {
  return Call(nullptr, [&] { return Out(m_state->repo->VaultFolder()); });
}
bool ScmDadorer::UsingRPCServer() const {
  return m_state->repo->IsRemote();
}

ScmSubproject* ScmDadorer::RootSubproject(ScmNotify* notify) {
  return Call(notify, [&] { return m_state->Root(); });
}
ScmSubproject* ScmDadorer::RootSubproject() {
  return RootSubproject(nullptr);
}

ScmSubproject* ScmDadorer::FindSubprojectByWorkingDir(const std::string& folder) {
  return Call(nullptr, [&]() -> ScmSubproject* {
    std::string key = dadorer::text::FoldKey(dadorer::text::WithTrailingSeparator(In(folder)));
    // Straight down the path the project names, reading only the
    // subprojects on it (a folder's thousands of children are not read for
    // one of them); the whole tree is walked only where the project cannot
    // say.
    std::vector<std::int64_t> path;
    const bool offered = m_state->repo->SubprojectPathByWorkingDir(key, path);
    if (offered && path.empty())
      return nullptr;  // the project has none of that folder
    if (offered && path.front() == SubprojectState::Of(m_state->Root()).rec.id) {
      ScmSubproject* at = m_state->Root();
      for (std::size_t i = 1; at && i < path.size(); ++i) {
        const SubprojectState& here = SubprojectState::Of(at);
        ScmSubproject* next = nullptr;
        if (here.childrenLoaded) {
          for (ScmSubproject* c : here.children)
            if (SubprojectState::Of(c).rec.id == path[i])
              next = c;
        } else {
          // The parent's list stays unread until asked for, and takes this
          // object then.
          dadorer::SubprojectRecord r = m_state->repo->ReadSubproject(path[i]);
          if (r.parentId == here.rec.id)
            next = m_state->SubprojectFor(r, at);
        }
        at = next;
      }
      if (at && dadorer::text::FoldKey(SubprojectState::Of(at).rec.workingDir) == key)
        return at;
    }
    std::vector<ScmSubproject*> todo{m_state->Root()};
    while (!todo.empty()) {
      ScmSubproject* s = todo.back();
      todo.pop_back();
      if (dadorer::text::FoldKey(SubprojectState::Of(s).rec.workingDir) == key)
        return s;
      if (!SubprojectState::Of(s).childrenLoaded)
        m_state->LoadChildren(s);
      for (ScmSubproject* c : SubprojectState::Of(s).children)
        todo.push_back(c);
    }
    return nullptr;
  });
}

ScmUser* ScmDadorer::Login(ScmNotify* notify, const std::string& userName,
                           const std::string& password) {
  return Call(notify,
              [&] { return dadorer::api::DoLogin(*m_state, notify, In(userName), In(password)); });
}

bool ScmDadorer::KeepLogon(std::int64_t seconds) {
  return Call(nullptr, [&] {
    ProjectState& st = *m_state;
    if (!st.current || !st.passwordChecked || !st.rec.useSecurity)
      return false;
    dadorer::logon::Binding b;
    b.user = UserState::Of(st.current).rec.name;
    st.repo->UserWithVerifier(b.user, b.verifier);
    b.identity = st.repo->Identity(true);
    b.locator = st.repo->Locator();
    return dadorer::logon::KeptLogons(st.recordFolder).Keep(b, seconds);
  });
}

ScmUser* ScmDadorer::LoginKept(ScmNotify* notify, const std::string& userName) {
  return Call(notify, [&]() -> ScmUser* {
    ProjectState& st = *m_state;
    if (!st.rec.useSecurity || st.repo->IsRemote())
      return nullptr;
    dadorer::logon::Binding b;
    b.identity = st.repo->Identity(false);
    if (b.identity.empty())
      return nullptr;
    b.locator = st.repo->Locator();
    b.user = In(userName);
    dadorer::UserRecord rec;
    try {
      rec = st.repo->UserWithVerifier(b.user, b.verifier);
    } catch (ScmException* e) {
      e->Release();
      return nullptr;  // the log-on with a password says what is wrong
    }
    if (!dadorer::logon::KeptLogons(st.recordFolder).Holds(b))
      return nullptr;
    ScmUser* u = st.UserFor(rec);
    st.current = u;
    st.passwordChecked = false;
    return u;
  });
}

bool ScmDadorer::ForgetLogon(const std::string& userName) {
  return Call(nullptr, [&] {
    return dadorer::logon::KeptLogons(m_state->recordFolder)
        .Forget(m_state->repo->Locator(), In(userName));
  });
}

bool ScmDadorer::IssueServerTicket(std::int64_t seconds, ScmServerTicket& ticket) {
  return Call(nullptr, [&] {
    return m_state->repo->IssueTicket(seconds, ticket.id, ticket.secret, ticket.expires);
  });
}

bool ScmDadorer::RevokeServerTicket(const std::string& id) {
  return Call(nullptr, [&] { return m_state->repo->RevokeTicket(id); });
}

void ScmDadorer::ReadTogether(const std::function<void()>& body) {
  m_state->repo->ReadTogether(body);
}

ScmUser* ScmDadorer::CurrentUser() const {
  return m_state->current;
}

ScmUser* ScmDadorer::GetFirstUser(int administratorsOnly) {
  return Call(nullptr, [&]() -> ScmUser* {
    if (!m_state->usersLoaded)
      m_state->LoadUsers();
    for (auto& [id, u] : m_state->users)
      if (!administratorsOnly || UserState::Of(u.get()).rec.administrator)
        return u.get();
    return nullptr;
  });
}

std::vector<ScmUser*> ScmDadorer::Users() {
  return Call(nullptr, [&] {
    m_state->LoadUsers();
    std::vector<ScmUser*> out;
    for (auto& [id, u] : m_state->users)
      out.push_back(u.get());
    return out;
  });
}

ScmUser* ScmDadorer::FindUser(const std::string& userName) {
  return Call(nullptr, [&]() -> ScmUser* {
    if (!m_state->usersLoaded)
      m_state->LoadUsers();
    std::string key = dadorer::text::FoldKey(dadorer::text::Trim(In(userName)));
    for (auto& [id, u] : m_state->users)
      if (dadorer::text::FoldKey(UserState::Of(u.get()).rec.name) == key)
        return u.get();
    return nullptr;
  });
}

ScmUser* ScmDadorer::AddUser(ScmNotify* notify, ScmUser* actingUser, const std::string& userName,
                             const std::string& password, int administrator,
                             int forcePasswordChange, int reserved) {
  return Call(notify, [&] {
    if (reserved != 0)
      ThrowScmException(kScmErrInvalidArgument, "AddUser: the last argument must be 0.");
    dadorer::Actor actor;
    const dadorer::Actor* acting = nullptr;
    if (actingUser) {
      actor = m_state->ActorFor(actingUser);
      acting = &actor;
    }
    std::string pw = In(password);
    dadorer::UserRecord rec = m_state->repo->AddUser(acting, In(userName), pw, administrator != 0,
                                                     forcePasswordChange != 0);
    ScmUser* u = m_state->UserFor(rec);
    m_state->MadeInSet(u);
    UserState::Of(u).password = pw;
    return u;
  });
}

ScmSubproject* ScmDadorer::AddSubproject(ScmNotify* notify, ScmUser* actingUser,
                                         ScmSubproject* parent, const std::string& name,
                                         const std::string& workingDir, int forceDefaultWorkDir,
                                         const std::string& buildCommand,
                                         const std::string& testCommand, int useExcludeList,
                                         const std::string& excludeList) {
  return Call(notify, [&] {
    if (parent && parent->Dadorer() != this)
      ThrowScmException(kScmErrInvalidArgument,
                        "The parent subproject belongs to another project.");
    ScmSubproject* p = parent ? parent : m_state->Root();
    dadorer::SubprojectRecord rec;
    rec.parentId = SubprojectState::Of(p).rec.id;
    rec.name = In(name);
    rec.workingDir = In(workingDir);
    rec.forceDefaultWorkDir = forceDefaultWorkDir != 0;
    rec.buildCommand = In(buildCommand);
    rec.testCommand = In(testCommand);
    rec.useExcludeList = useExcludeList != 0;
    rec.excludeList = In(excludeList);
    dadorer::SubprojectRecord made =
        m_state->repo->AddSubproject(m_state->ActorFor(actingUser), rec);
    ScmSubproject* s = m_state->SubprojectFor(made, p);
    m_state->MadeInSet(s);
    SubprojectState& ps = SubprojectState::Of(p);
    if (ps.childrenLoaded) {
      ps.children.push_back(s);
      std::sort(ps.children.begin(), ps.children.end(), [](ScmSubproject* a, ScmSubproject* b) {
        return dadorer::text::FoldKey(SubprojectState::Of(a).rec.name) <
               dadorer::text::FoldKey(SubprojectState::Of(b).rec.name);
      });
    }
    return s;
  });
}

ScmFile* ScmDadorer::AddFile(ScmNotify* notify, ScmUser* user, ScmSubproject* subproject,
                             const std::string& fileName, int forceDefaultWorkDir,
                             const std::string& workFolder, const std::string& comment,
                             const std::string& label, std::uint32_t maxDeltaVersions,
                             std::uint32_t maxOmegaVersions, int forceOmega, int lockForUser,
                             int permanent, int setReadOnly, int refreshWorkingFile) {
  return Call(notify, [&] {
    namespace text = dadorer::text;
    namespace fs = dadorer::fs;
    dadorer::Actor actor = m_state->ActorFor(user);
    if (subproject && subproject->Dadorer() != this)
      ThrowScmException(kScmErrInvalidArgument, "The subproject belongs to another project.");
    ScmSubproject* sub = subproject ? subproject : m_state->Root();
    const std::string subDir = SubprojectState::Of(sub).rec.workingDir;
    std::string name = text::Trim(In(fileName));
    std::string folder = subDir;
    std::string given = text::Trim(In(workFolder));
    if (!forceDefaultWorkDir && !given.empty()) {
      if (!text::IsAbsolutePath(given))
        ThrowScmException(kScmErrInvalidArgument,
                          "The working folder \"" + given + "\" must be a full path.");
      folder = text::WithTrailingSeparator(given);
    }
    std::string path = folder + name;
    fs::FileStat st = fs::Stat(path);
    if (!st.exists || st.isDir)
      ThrowScmException(kScmErrNotFound, "The working file \"" + path + "\" does not exist.");
    bool keywords = m_state->rec.useKeywordExpansion;
    std::string content = dadorer::workspace::Normalize(fs::ReadAll(path), keywords);
    dadorer::FileRecord rec;
    rec.subprojectId = SubprojectState::Of(sub).rec.id;
    rec.name = name;
    rec.workFolder = text::EqualsNoCase(folder, subDir) ? std::string() : folder;
    rec.maxDeltaVersions = maxDeltaVersions;
    rec.maxOmegaVersions = maxOmegaVersions;
    dadorer::NewRevision rev;
    rev.content = content;
    rev.comment = In(comment);
    rev.label = In(label);
    rev.permanent = permanent != 0;
    rev.forceOmega = forceOmega != 0;
    // What the working file is based on outlives a record write that fails
    // after the commit.
    dadorer::api::RecordNextOfNewFile(*m_state, path, text::Sha256Hex(content));
    dadorer::CheckInResult res = m_state->repo->AddFile(actor, rec, rev, lockForUser != 0);
    ScmFile* f = m_state->FileFor(sub, res.file);
    m_state->MadeInSet(f);
    SubprojectState& ss = SubprojectState::Of(sub);
    // A removed file brought back may still be listed, when another process
    // removed it and this one has not polled since.
    if (ss.filesLoaded) {
      if (std::find(ss.files.begin(), ss.files.end(), f) == ss.files.end()) {
        // The list is in folded-name order: insert in place, folding each
        // name once (a re-sort folded both names of every comparison).
        auto at = std::lower_bound(ss.files.begin(), ss.files.end(), f, [](ScmFile* a, ScmFile* b) {
          return dadorer::api::FileState::Of(a).nameKey < dadorer::api::FileState::Of(b).nameKey;
        });
        ss.files.insert(at, f);
      }
      m_state->IndexFile(sub, f);
    }
    std::string expanded;
    if (refreshWorkingFile && keywords && content.find('$') != std::string::npos &&
        !res.file.binary) {
      dadorer::workspace::KeywordValues kv{res.revision.number, res.revision.author,
                                           res.revision.time, name};
      expanded = dadorer::workspace::ExpandKeywords(content, kv);
    }
    bool makeReadOnly = setReadOnly && !lockForUser;
    // The working file is touched only once the file is in the project.
    m_state->AfterCommit([f, path, makeReadOnly, readOnly = st.readOnly,
                          expanded = std::move(expanded), revision = res.revision] {
      if (!expanded.empty())
        fs::WriteAtomic(path, expanded, false);
      if (makeReadOnly || (!expanded.empty() && readOnly))
        fs::SetReadOnly(path, true);
      dadorer::api::RecordBase(f, path, revision);
    });
    return f;
  });
}

int ScmDadorer::PollForChanges(ScmNotify* notify, int reserved) {
  return Call(notify, [&] {
    if (reserved != 0)
      ThrowScmException(kScmErrInvalidArgument, "PollForChanges: the last argument must be 0.");
    return m_state->Poll();
  });
}

namespace {
template <class F>
void ChangeProject(ScmDadorer* self, ProjectState& st, ScmNotify* notify, ScmUser* acting,
                   F&& change) {
  Call(notify, [&] {
    dadorer::Actor actor = st.ActorFor(acting);
    dadorer::api::ApplyChange(
        *self, st.rec, st.pending, change,
        [&](const dadorer::ProjectRecord& r) { st.repo->WriteProject(actor, r); });
  });
}
}  // namespace

bool ScmDadorer::UseSecurity() const {
  return m_state->rec.useSecurity;
}
void ScmDadorer::SetUseSecurity(ScmNotify* notify, ScmUser* actingUser, int v) {
  ChangeProject(this, *m_state, notify, actingUser,
                [&](dadorer::ProjectRecord& r) { r.useSecurity = v != 0; });
}
bool ScmDadorer::AuditLogOn() const {
  return m_state->rec.auditLog;
}
void ScmDadorer::SetAuditLogOn(ScmNotify* notify, ScmUser* actingUser, int v) {
  ChangeProject(this, *m_state, notify, actingUser,
                [&](dadorer::ProjectRecord& r) { r.auditLog = v != 0; });
}
std::uint32_t ScmDadorer::MaxASCIIDepth() const {
  return m_state->rec.maxDeltaVersions;
}
void ScmDadorer::SetMaxASCIIDepth(std::uint32_t v) {
  ChangeProject(this, *m_state, nullptr, nullptr,
                [&](dadorer::ProjectRecord& r) { r.maxDeltaVersions = v; });
}
std::uint32_t ScmDadorer::MaxBinaryDepth() const {
  return m_state->rec.maxOmegaVersions;
}
void ScmDadorer::SetMaxBinaryDepth(std::uint32_t v) {
  ChangeProject(this, *m_state, nullptr, nullptr,
                [&](dadorer::ProjectRecord& r) { r.maxOmegaVersions = v; });
}
bool ScmDadorer::WorkingFileTimeStampAtCheckOut() const {
  return m_state->rec.timeStampAtCheckOut;
}
void ScmDadorer::SetWorkingFileTimeStampAtCheckOut(int v) {
  ChangeProject(this, *m_state, nullptr, nullptr,
                [&](dadorer::ProjectRecord& r) { r.timeStampAtCheckOut = v != 0; });
}
bool ScmDadorer::UseMail() const {
  return m_state->rec.useMail;
}
void ScmDadorer::SetUseMail(ScmNotify* notify, ScmUser* actingUser, int v) {
  ChangeProject(this, *m_state, notify, actingUser,
                [&](dadorer::ProjectRecord& r) { r.useMail = v != 0; });
}
bool ScmDadorer::UseCompression() const {
  return m_state->rec.useCompression;
}
void ScmDadorer::SetUseCompression(ScmNotify* notify, ScmUser* actingUser, int v) {
  ChangeProject(this, *m_state, notify, actingUser,
                [&](dadorer::ProjectRecord& r) { r.useCompression = v != 0; });
}
bool ScmDadorer::UseKeywordExpansion() const {
  return m_state->rec.useKeywordExpansion;
}
void ScmDadorer::SetUseKeywordExpansion(ScmNotify* notify, ScmUser* actingUser, int v) {
  ChangeProject(this, *m_state, notify, actingUser,
                [&](dadorer::ProjectRecord& r) { r.useKeywordExpansion = v != 0; });
  // Hashes of working files depend on the setting.
  for (auto& [id, f] : m_state->files)
    dadorer::api::FileState::Of(f.get()).cache.valid = false;
}
bool ScmDadorer::EncryptTransmissions() const {
  return m_state->rec.encrypt;
}
int ScmDadorer::VaultFormat() const {
  return m_state->rec.vaultFormat;
}
std::string ScmDadorer::Description() const {
  return Call(nullptr, [&] { return Out(m_state->rec.description); });
}
void ScmDadorer::SetDescription(ScmNotify* notify, ScmUser* actingUser,
                                const std::string& description) {
  ChangeProject(this, *m_state, notify, actingUser,
                [&](dadorer::ProjectRecord& r) { r.description = In(description); });
}

std::vector<ScmAuditEntry> ScmDadorer::AuditLog(std::size_t maxEntries) {
  return Call(nullptr, [&] {
    std::vector<ScmAuditEntry> out;
    for (const dadorer::AuditRecord& a : m_state->repo->ReadAudit(maxEntries))
      out.push_back(ScmAuditEntry{a.serial, ScmDateTime::FromUnixTime(a.time), Out(a.user),
                                  Out(a.action), Out(a.entity), Out(a.detail)});
    return out;
  });
}

void ScmDadorer::DadorersOnServer(const ScmServerConnection& connection,
                                  std::vector<std::unique_ptr<ScmServerDadorer>>& list) {
  Call(nullptr, [&] {
    InitPapiFromDll();
    const auto& hooks = dadorer::GetRemoteHooks();
    if (!hooks.list)
      dadorer::api::NoServer();
    hooks.list(connection, list);
  });
}

void ScmDadorer::CommitPending() {
  if (!m_state->pending)
    return;
  m_state->pending = false;
  m_state->repo->WriteProject(m_state->ActorFor(nullptr), m_state->rec);
}

void ScmDadorer::DiscardPending() {
  m_state->pending = false;
  m_state->rec = m_state->repo->ReadProject();
}
