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
  bool missing = false, checkIn = false, checkOut = false;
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
  std::vector<ScmSubproject*> todo;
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
      folders.push_back(AbsoluteFolder(sp->WorkingDir()));
    }
  });
  FolderListing listing(std::move(folders));

  // What to look at, in the order of the command line: a folder's tree, or
  // a file.
  ScmWorkingStates states(&s.Project());
  s.Project().ReadTogether([&] {
    if (paths.empty())
      states.AddTree(s.Root());
    for (const std::string& p : paths) {
      std::error_code ec;
      if (fs::is_directory(PathOf(p), ec)) {
        ScmSubproject* sp = s.SubprojectForFolder(p, false);
        if (!sp)
          Fail(p + " is not the working folder of a subproject");
        states.AddTree(sp);
      } else {
        states.AddFile(s.FileForPath(p));
      }
    }
  });
  // One look at the working file answers both questions for nearly every
  // file: equal to the tip, it is neither changed nor out of date; only a
  // changed one is compared with the older revisions.
  states.Read();
  const std::size_t count = states.Size();
  std::vector<FileStatus> rows(count);
  std::vector<HeldLock> locks;
  // The project's files, to tell the folders' other files from them.
  std::vector<KnownPath> known;
  known.reserve(count);
  const std::hash<std::string_view> hashOf;
  std::int64_t now = NowUnix();
  for (std::size_t i = 0; i < count; ++i) {
    FileStatus& st = rows[i];
    if (std::string holder = states.LockHolderName(i); !holder.empty()) {
      st.lock = static_cast<std::uint32_t>(locks.size());
      locks.push_back({std::move(holder)});
      ScmDateTime since = states.LockTime(i);
      if (!since.IsUnset())
        locks.back().age = std::max<std::int64_t>(0, now - since.ToUnixTime());
    }
    st.checkIn = states.IsCheckInCandidate(i);
    st.checkOut = states.IsCheckOutCandidate(i);
    if (!states.WorkingFileExists(i)) {
      // Only a file without content is looked for on the disk.
      std::error_code ec;
      st.missing = !fs::exists(PathOf(states.WorkingFilePath(i)), ec);
    }
    known.push_back(
        {hashOf(AbsolutePath(states.WorkingFilePath(i))), static_cast<std::uint32_t>(i)});
  }
  std::sort(known.begin(), known.end());
  auto isKnown = [&](const std::string& full) {
    auto [from, to] = std::equal_range(known.begin(), known.end(), KnownPath{hashOf(full), 0});
    for (auto it = from; it != to; ++it)
      if (AbsolutePath(states.WorkingFilePath(it->row)) == full)
        return true;
    return false;
  };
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
      if (isKnown(full) || s.IsProjectStorage(full) || states.HasWorkingFile(full))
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
    for (std::size_t i = 0; i < count; ++i) {
      const FileStatus& st = rows[i];
      j.BeginObject()
          .Key("path")
          .String(states.WorkingFilePath(i))
          .Key("name")
          .String(states.EntityName(i))
          .Key("subproject")
          .String(states.Subproject(i)->EntityName())
          .Key("tip")
          .Number(states.TipRevisionNumber(i))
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
  for (std::size_t i = 0; i < count; ++i) {
    const FileStatus& st = rows[i];
    char mark = st.missing ? '!' : st.checkIn && !st.checkOut ? 'M' : st.checkOut ? 'O' : ' ';
    if (mark == ' ' && st.lock == FileStatus::kNoLock && !all)
      continue;
    ctx.out << mark << ' ' << ShownPath(states.WorkingFilePath(i)) << "  r"
            << states.TipRevisionNumber(i);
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
