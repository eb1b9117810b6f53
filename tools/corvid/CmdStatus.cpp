// status: what would be checked in or out, and who holds which lock.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <system_error>
#include <thread>

#include "Commands.h"
#include "fs/Fs.h"
#include "SystemText.h"
#include "Errors.h"
#include "Output.h"

namespace corvid {

namespace {

struct FileStatus {
  ScmFile* file;
  bool missing, checkIn, checkOut;
  std::uint32_t lock = kNoLock;  // its place in the locks, if locked
  static constexpr std::uint32_t kNoLock = UINT32_MAX;
};
// A lock's holder and age: few files have one, and a large project's every
// file has a row.
struct HeldLock {
  std::string holder;
  std::int64_t age = -1;  // seconds; -1 when unknown
};
// A project file by its full path's hash and its row: the folders' files are
// told from the project's by the hash, and the path compared only then.
struct KnownPath {
  std::size_t hash;
  std::uint32_t row;
  bool operator<(const KnownPath& o) const { return hash < o.hash; }
};

// The names of the regular files of many folders, listed by a few threads
// while the caller reads the project's lists and looks at its working files:
// a large tree's folders cost about as much to read as its files to stat.
class FolderListing {
 public:
  explicit FolderListing(std::vector<std::string> folders)
      : m_folders(std::move(folders)), m_names(m_folders.size()) {
    std::size_t threads = std::min<std::size_t>(kThreadsMost, m_folders.size() / kFoldersEach);
    try {
      for (std::size_t t = 0; t < threads; ++t)
        m_threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No thread to be had: Names lists them.
    }
  }
  ~FolderListing() { Join(); }
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  std::size_t Size() const { return m_folders.size(); }
  const std::string& Folder(std::size_t i) const { return m_folders[i]; }
  // Folder i's file names, each followed by a NUL.
  const std::string& Names(std::size_t i) {
    Join();
    return m_names[i];
  }

 private:
  static constexpr std::size_t kThreadsMost = 4;
  static constexpr std::size_t kFoldersEach = 64;  // fewer: not worth a thread
  void Work() {
    for (std::size_t i; (i = m_next.fetch_add(1)) < m_folders.size();)
      dadorer::fs::ListFiles(
          m_folders[i], [&](std::string_view name) { m_names[i].append(name).push_back('\0'); });
  }
  void Join() {
    for (std::thread& t : m_threads)
      t.join();
    m_threads.clear();
    Work();  // what is left, or all of it without threads
  }
  std::vector<std::string> m_folders;
  std::vector<std::string> m_names;
  std::atomic<std::size_t> m_next{0};
  std::vector<std::thread> m_threads;
};

int Status(Context& ctx) {
  Session s(ctx);
  const auto& paths = ctx.args.Positional();
  // The subprojects whose folders are looked through for files the project
  // does not have, listed while the rest is worked out.
  std::vector<ScmSubproject*> walked, todo;
  if (paths.empty()) {
    todo.push_back(s.Root());
  } else {
    for (const std::string& p : paths) {
      std::error_code ec;
      if (fs::is_directory(PathOf(p), ec))
        if (ScmSubproject* sp = s.SubprojectForFolder(p, false))
          todo.push_back(sp);
    }
  }
  std::vector<std::string> folders;
  // In one read of the project: each read on its own would check the
  // project file's state again.
  s.Project().ReadTogether([&] {
    while (!todo.empty()) {
      ScmSubproject* sp = todo.back();
      todo.pop_back();
      for (ScmSubproject* c : sp->Children())
        todo.push_back(c);
      walked.push_back(sp);
      folders.push_back(AbsoluteFolder(sp->WorkingDir()));
    }
  });
  FolderListing listing(std::move(folders));

  std::vector<FileStatus> rows;
  std::vector<HeldLock> locks;
  // The project's files, to tell the folders' other files from them.
  std::vector<KnownPath> known;
  const std::hash<std::string_view> hashOf;
  std::vector<std::size_t> changed;  // rows of files that differ from their tip
  for (ScmFile* f : s.FilesFor(paths)) {
    FileStatus st{f, false, false, false};
    if (std::string holder = f->LockHolderName(); !holder.empty()) {
      st.lock = static_cast<std::uint32_t>(locks.size());
      locks.push_back({std::move(holder)});
    }
    // One look at the working file answers both questions for nearly every
    // file: equal to the tip, it is neither changed nor out of date; only a
    // changed one is compared with the older revisions, and only one without
    // content is looked for on the disk.
    bool exists = false;
    st.checkIn = f->IsCheckInCandidate(exists) != 0;
    if (!exists) {
      std::error_code ec;
      st.missing = !fs::exists(PathOf(f->WorkingFilePath()), ec);
      st.checkIn = false;
      st.checkOut = true;
    } else if (st.checkIn) {
      changed.push_back(rows.size());
    }
    known.push_back(
        {hashOf(AbsolutePath(f->WorkingFilePath())), static_cast<std::uint32_t>(rows.size())});
    rows.push_back(st);
  }
  // The changed files' histories in one read of the project, after the
  // working files were read (a read holds off the project's writers).
  s.Project().ReadTogether([&] {
    for (std::size_t i : changed)
      rows[i].checkOut = rows[i].file->IsCheckOutCandidate(0) != 0;
  });
  std::sort(known.begin(), known.end());
  auto isKnown = [&](const std::string& full) {
    auto [from, to] = std::equal_range(known.begin(), known.end(), KnownPath{hashOf(full), 0});
    for (auto it = from; it != to; ++it)
      if (AbsolutePath(rows[it->row].file->WorkingFilePath()) == full)
        return true;
    return false;
  };
  if (!locks.empty()) {
    std::int64_t now = NowUnix();
    for (FileStatus& st : rows)
      if (st.lock != FileStatus::kNoLock) {
        ScmDateTime since = st.file->LockTime();
        if (!since.IsUnset())
          locks[st.lock].age = std::max<std::int64_t>(0, now - since.ToUnixTime());
      }
  }
  // Files in the subprojects' folders that the project does not have. Each
  // file's path is its folder's and its name.
  std::vector<std::string> unknown;
  std::string full;
  for (std::size_t i = 0; i < listing.Size(); ++i) {
    const std::string& folder = listing.Folder(i);
    const std::string& names = listing.Names(i);
    for (std::size_t at = 0, end; at < names.size(); at = end + 1) {
      end = names.find('\0', at);
      std::string_view name(names.data() + at, end - at);
      if (name.front() == '.')
        continue;
      full.assign(folder).append(name);
      if (isKnown(full) || s.IsProjectStorage(full) || walked[i]->FindFile(full, 0))
        continue;
      unknown.push_back(full);  // shown relative below
    }
  }
  std::sort(unknown.begin(), unknown.end());

  if (ctx.Json()) {
    JsonWriter j;
    j.BeginObject().Key("project").String(s.Project().EntityName());
    j.Key("user").String(s.User()->EntityName());
    j.Key("files").BeginArray();
    for (const FileStatus& st : rows) {
      j.BeginObject()
          .Key("path")
          .String(st.file->WorkingFilePath())
          .Key("name")
          .String(st.file->EntityName())
          .Key("subproject")
          .String(st.file->Subproject()->EntityName())
          .Key("tip")
          .Number(st.file->TipRevisionNumber())
          .Key("missing")
          .Bool(st.missing)
          .Key("checkin")
          .Bool(st.checkIn)
          .Key("checkout")
          .Bool(st.checkOut)
          .Key("lock");
      if (st.lock == FileStatus::kNoLock) {
        j.Null();
      } else {
        const HeldLock& lock = locks[st.lock];
        j.BeginObject().Key("user").String(lock.holder).Key("age_seconds");
        if (lock.age >= 0)
          j.Number(lock.age);
        else
          j.Null();
        j.EndObject();
      }
      j.EndObject();
    }
    j.EndArray().Key("unknown").BeginArray();
    for (const std::string& u : unknown)
      j.String(u);
    j.EndArray().EndObject();
    ctx.out << j.Text() << "\n";
    return kExitOk;
  }
  // One line a file that needs attention (or every file with --all):
  //   M changed (a check-in candidate)   O out of date   ! missing   ? not in the project
  // and the lock: "locked by alice (3h)".
  bool all = ctx.args.Has("all");
  for (const FileStatus& st : rows) {
    char mark = st.missing ? '!' : st.checkIn && !st.checkOut ? 'M' : st.checkOut ? 'O' : ' ';
    if (mark == ' ' && st.lock == FileStatus::kNoLock && !all)
      continue;
    ctx.out << mark << ' ' << ShownFile(st.file) << "  r" << st.file->TipRevisionNumber();
    if (st.lock != FileStatus::kNoLock) {
      const HeldLock& lock = locks[st.lock];
      ctx.out << "  locked by " << Printable(lock.holder);
      if (lock.age >= 0)
        ctx.out << " (" << FormatAge(lock.age) << ")";
    }
    ctx.out << "\n";
  }
  for (const std::string& u : unknown)
    ctx.out << "? " << ShownPath(u) << "\n";
  return kExitOk;
}

}  // namespace

std::vector<Command> StatusCommands() {
  return {
      {"status",
       "Show changed, out-of-date, missing and locked files",
       "corvid status [--all] [--json] [FILE|FOLDER...]",
       "One line for each file that needs attention:\n"
       "  M  changed: differs from its tip (checkin takes it)\n"
       "  O  out of date: equals an older revision (checkout brings the tip)\n"
       "  !  missing: no working file (checkout writes it)\n"
       "  ?  in a subproject's folder but not in the project (add takes it)\n"
       "with the lock's holder and how long it has been held.\n"
       "  --all               list unchanged files too\n"
       "  --json              {project, user, files: [{path, name, subproject, tip, missing,\n"
       "                      checkin, checkout, lock: null | {user, age_seconds}}], unknown}\n",
       {{"all", 'a', false, false}},
       Status},
  };
}

}  // namespace corvid
