// Engine benchmarks as a user meets them, with each sync made slow by the
// SlowSync shim (run.sh preloads it):
//   replay   a generated team history into the engine (one change set per
//            commit, and one transaction per operation as before change
//            sets), into git with core.fsync=all and into RCS; times of the
//            first import and of the rest, syncs per commit;
//   folder   adding a file to a folder of 10,000 files against an empty one;
//   tip      reading the tip of a file with 400 revisions against one with 1;
//   hold     how long a long check-in keeps another user waiting;
//   candidates  check-in candidates in a newly started process (this program
//            run again) at 1,000 and 10,000 files, against `git status`.
// HISTORY_KEEP=1 keeps the scratch folder (to profile a figure by hand).
// Every figure is printed as "RESULT key value", ratios side by side.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dadorer/Dadorer.h"
#include "dadorer/ScmTesting.h"

#if !__has_include("dadorer/ScmChangeSet.h")
// An engine from before change sets (for the figures before): every change
// is its own transaction.
class ScmChangeSet {
 public:
  // Both constructor arguments are ignored and Commit does nothing, so callers compile unchanged
  // whether or not the header exists, and the calls made between the two take effect on their own.
  ScmChangeSet(ScmDadorer*, ScmNotify*) {}
  void Commit() {}
};
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Seconds as a double, from a steady clock, so a change of the system time during a run cannot
// bend a figure. Callers multiply by 1000 where they report milliseconds.
double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}
// Flushes after each figure, so those already measured are on screen or in the log even if a later
// benchmark ends the process through Die.
void Result(const std::string& key, double v) {
  std::printf("RESULT %-44s %12.4f\n", key.c_str(), v);
  std::fflush(stdout);
}
// std::exit does not unwind the stack, so objects local to the callers are not destroyed and the
// cleanup at the end of main is not reached.
[[noreturn]] void Die(const std::string& s) {
  std::fprintf(stderr, "history-bench: %s\n", s.c_str());
  std::exit(1);
}
// Replaces the whole content of p. The folder must already exist, since opening the stream does
// not create one.
void Write(const fs::path& p, const std::string& data) {
  std::error_code ec;
  // An existing read-only file would refuse to be opened for writing, so the owner's write bit is
  // added first. The error is dropped because a file that does not exist yet also reports one
  // here.
  fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  // The write also fails when the stream could not be opened, so this one test covers both cases.
  if (!out.write(data.data(), static_cast<std::streamsize>(data.size())))
    Die("cannot write " + p.string());
}
// Adds the trailing slash to folder paths handed to the engine; paths that go to fs functions stay
// without it.
std::string Folder(const fs::path& p) {
  return p.string() + "/";
}

// Syncs: this process's own (the shim's counter) and those of the
// processes it ran (appended to SLOWSYNC_COUNT_FILE at their exit).
long OwnSyncs() {
  // Looked up once and kept. Without the preloaded shim dlsym finds no such symbol, and this
  // process's count is then 0 rather than an error.
  static auto fn = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "slowsync_count"));
  return fn ? fn() : 0;
}
// Adds up every number in the file from its start, so "3 5" gives 8. The total covers all children
// so far, which is why callers subtract a reading taken before the work.
long ChildSyncs() {
  const char* path = std::getenv("SLOWSYNC_COUNT_FILE");
  if (!path)
    return 0;
  std::ifstream in(path);
  long total = 0;
  for (long n; in >> n;)
    total += n;
  return total;
}
// Meaningful as a difference of two readings. The children must have ended before the second one,
// which holds here because Run waits for its command.
long AllSyncs() {
  return OwnSyncs() + ChildSyncs();
}

// Returns the command's exit code, or -1 when it did not exit normally, for example when a signal
// killed it. MustRun therefore treats both cases as failures.
int Run(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}
void MustRun(const std::string& cmd) {
  if (Run(cmd) != 0)
    Die("failed: " + cmd);
}

// ---- a generated history ----
struct Change {
  // The file is an index into History::files and not a position in a folder, so it stays valid
  // while other files come and go.
  enum Kind { Modify, Add, Remove } kind;
  int file;
};
// Changes are applied in this order. Generate puts a given file into a commit at most once, so no
// replay has to merge two changes to one file.
struct Commit {
  std::vector<Change> changes;
};
// The content is the generator's running state: after Generate returns it holds the last version,
// not the first. Replays take contents from History::contents or Snapshot instead.
struct FileInfo {
  int folder;
  std::string name;
  std::string content;
  bool live = true;
};
// The vectors are tied by index: contents[c][i] belongs to commits[c].changes[i], and a removal
// holds an empty string there to keep the two in step. Files are appended and never erased, so an
// index names the same file for the whole history.
struct History {
  int folders = 0;
  std::vector<FileInfo> files;                     // every file ever, by index
  std::vector<int> initial;                        // files of the first commit
  std::vector<Commit> commits;                     // after the first
  std::vector<std::vector<std::string>> contents;  // per commit: new contents, in change order
};

// Builds whole lines until at least `bytes` are reached, so the result may run past the size by
// part of a line and ends in a newline. Zero bytes gives an empty string.
std::string Source(std::mt19937& rng, std::size_t bytes) {
  static const char* words[] = {
      "Result", "Value",   "Count",  "Items",  "Index",     "Total",   "Buffer",
      "Owner",  "Caption", "Handle", "Stream", "Node",      "begin",   "end;",
      ":=",     "if",      "then",   "else",   "procedure", "function"};
  std::string s;
  while (s.size() < bytes) {
    // Two to ten words a line, indented by 0, 2, 4 or 6 spaces. The number at the end makes
    // repeated lines unlikely, so delta and compression code meets varied text.
    int n = 2 + static_cast<int>(rng() % 9);
    s += std::string(2 * (rng() % 4), ' ');
    for (int i = 0; i < n; ++i)
      s += std::string(words[rng() % 20]) + (i + 1 < n ? " " : "");
    s += " " + std::to_string(rng() % 100000) + ";\n";
  }
  return s;
}
// Squaring u pushes sizes towards the small end: u = 0 gives 1024 bytes, u = 0.5 gives 1024 *
// 200^0.25, about 3850, and u near 1 comes close to 204800.
std::size_t FileSize(std::mt19937& rng) {
  // 1 KB to 200 KB, most of them small, as in a team's sources.
  double u = std::uniform_real_distribution<double>(0, 1)(rng);
  return static_cast<std::size_t>(1024 * std::pow(200.0, u * u));
}
// Makes one to four edits, each deleting one line or inserting a few new ones, and works on a copy
// so the caller's text stays as it was.
std::string Edit(std::mt19937& rng, const std::string& in) {
  std::string s = in;
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    // A random position is moved to the start of the next line so edits keep lines whole. In
    // "a\nb\nc\n" position 2 finds the newline at 3 and gives 4, the start of "c"; a position in
    // the last line gives the end, where text can only be added.
    std::size_t at = s.empty() ? 0 : rng() % s.size();
    at = s.find('\n', at);
    at = at == std::string::npos ? s.size() : at + 1;
    if (rng() % 3 == 0 && at < s.size()) {
      std::size_t end = s.find('\n', at);
      s.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    } else {
      s.insert(at, Source(rng, 40 + rng() % 200));
    }
  }
  return s;
}

// Every random choice comes from one generator in a fixed order, so equal arguments give an equal
// history. Adding, dropping or reordering a draw changes everything after it, and with it the
// comparability of figures. The first files are drawn before the commits, which ReplayBench relies
// on.
History Generate(int initialFiles, int commits, unsigned seed) {
  std::mt19937 rng(seed);
  History h;
  // Appends the file and returns its index. The name uses the count of files so far, so it is
  // unique across the history, including files already removed. The vector may reallocate, so no
  // reference into h.files may be held across a call.
  auto newFile = [&](int folder) {
    FileInfo f;
    f.folder = folder;
    f.name = "Unit" + std::to_string(h.files.size()) + ".pas";
    f.content = Source(rng, FileSize(rng));
    h.files.push_back(f);
    return static_cast<int>(h.files.size()) - 1;
  };
  // Folders of 1 to 100 files.
  while (static_cast<int>(h.initial.size()) < initialFiles) {
    // The exponent spreads folder sizes evenly on a logarithmic scale: a draw of 0.5 gives 1 + 10
    // = 11 files. The inner loop stops at initialFiles, so the last folder may get fewer than
    // drawn.
    int n =
        1 + static_cast<int>(std::pow(100.0, std::uniform_real_distribution<double>(0, 1)(rng)));
    for (int i = 0; i < n && static_cast<int>(h.initial.size()) < initialFiles; ++i)
      h.initial.push_back(newFile(h.folders));
    ++h.folders;
  }
  // Indexes of the files that exist at this point of the history. Modifications and removals pick
  // from it, so a removed file is not chosen again.
  std::vector<int> live = h.initial;
  for (int c = 0; c < commits; ++c) {
    Commit cm;
    std::vector<std::string> contents;
    // One to four draws. A draw that hits a file already touched in this commit is skipped, not
    // repeated, so a commit may hold fewer changes than n.
    int n = 1 + static_cast<int>(rng() % 4);
    std::vector<int> touched;
    for (int i = 0; i < n; ++i) {
      // Of twenty values, 0 to 15 modify, 16 and 17 add, 18 removes and 19 renames. With fewer
      // than ten live files the last two add instead, so the tree does not run empty.
      unsigned r = rng() % 20;
      if (r < 16 && !live.empty()) {  // modify
        int f = live[rng() % live.size()];
        if (std::find(touched.begin(), touched.end(), f) != touched.end())
          continue;
        touched.push_back(f);
        h.files[f].content = Edit(rng, h.files[f].content);
        cm.changes.push_back({Change::Modify, f});
        contents.push_back(h.files[f].content);
      } else if (r < 18 || live.size() < 10) {  // add
        int f = newFile(static_cast<int>(rng() % h.folders));
        live.push_back(f);
        touched.push_back(f);
        cm.changes.push_back({Change::Add, f});
        contents.push_back(h.files[f].content);
      } else {  // remove, and now and then a rename as remove plus add
        std::size_t at = rng() % live.size();
        int f = live[at];
        if (std::find(touched.begin(), touched.end(), f) != touched.end())
          continue;
        live.erase(live.begin() + static_cast<long>(at));
        touched.push_back(f);
        cm.changes.push_back({Change::Remove, f});
        // An empty placeholder: without it the contents of later changes in this commit would slip
        // to the wrong index.
        contents.emplace_back();
        if (r == 19) {
          int g = static_cast<int>(h.files.size());
          // A copy by value, because the push_back below may move the vector's elements. The
          // renamed file keeps folder and content but gets a new index and name, so replays see an
          // unrelated add.
          FileInfo copy = h.files[f];
          copy.name = "Renamed" + std::to_string(g) + ".pas";
          h.files.push_back(copy);
          live.push_back(g);
          touched.push_back(g);
          cm.changes.push_back({Change::Add, g});
          contents.push_back(copy.content);
        }
      }
    }
    if (cm.changes.empty())
      continue;
    h.commits.push_back(cm);
    h.contents.push_back(contents);
  }
  return h;
}

// ---- the engine ----
struct Engine {
  ScmNotify notify{"bench", kNotifySilent};
  // Declared after notify, whose address it is given, so it is destroyed before it.
  std::unique_ptr<ScmDadorer> d;
  // Indexed by folder number. These pointers and those in files come from the project object and
  // are not deleted here, so they must not be used after d is reset.
  std::vector<ScmSubproject*> subs;
  std::map<int, ScmFile*> files;
  fs::path work;
};

// Creates the project under dir/proj and its working folders under dir/work. Subprojects are added
// in the order of their numbers, so subs[f] goes with the folder "f" plus f that WorkPath builds.
void EngineOpen(Engine& e, const fs::path& dir, int folders) {
  fs::create_directories(dir / "proj");
  e.work = dir / "work";
  fs::create_directories(e.work);
  e.d = std::make_unique<ScmDadorer>(&e.notify, "Hist", Folder(e.work), "Hist",
                                     Folder(dir / "proj"), "admin", "pw", 0, -1, 0);
  for (int f = 0; f < folders; ++f) {
    fs::path sub = e.work / ("f" + std::to_string(f));
    fs::create_directories(sub);
    e.subs.push_back(e.d->AddSubproject(&e.notify, nullptr, nullptr, "f" + std::to_string(f),
                                        Folder(sub), 1, "", "", 0, ""));
  }
}
fs::path WorkPath(const fs::path& work, const FileInfo& f) {
  return work / ("f" + std::to_string(f.folder)) / f.name;
}
void EngineAdd(Engine& e, const History& h, int file, const std::string& content) {
  const FileInfo& f = h.files[file];
  // AddFile is given a name and no content, so the working file has to be on disk first.
  Write(WorkPath(e.work, f), content);
  e.files[file] = e.d->AddFile(&e.notify, nullptr, e.subs[f.folder], f.name, 1, "", "add", "", 0, 0,
                               0, 0, 0, 0, 0);
}
// Applies commit c. With `sets` its changes share one change set, committed after the last of
// them; otherwise no set is opened and each engine call stands alone. Commits must be replayed in
// order, since a modification needs the file object an earlier add stored.
void EngineCommit(Engine& e, const History& h, std::size_t c, bool sets) {
  const Commit& cm = h.commits[c];
  std::unique_ptr<ScmChangeSet> set;
  if (sets)
    set = std::make_unique<ScmChangeSet>(e.d.get(), &e.notify);
  for (std::size_t i = 0; i < cm.changes.size(); ++i) {
    const Change& ch = cm.changes[i];
    const FileInfo& f = h.files[ch.file];
    if (ch.kind == Change::Add) {
      EngineAdd(e, h, ch.file, h.contents[c][i]);
    } else if (ch.kind == Change::Modify) {
      Write(WorkPath(e.work, f), h.contents[c][i]);
      e.files.at(ch.file)->CheckInFile(&e.notify, nullptr, 2, 0, 0, 0, 0, 0, "edit", "", "", 0,
                                       ScmDateTime::Unset());
    } else {
      // The pointer stays in the map after the removal. That does no harm to the replay because
      // the generator never changes a removed index again.
      e.files.at(ch.file)->RemoveFromDadorer(&e.notify, nullptr, 1);
    }
  }
  if (set)
    set->Commit();
}

struct Figures {
  // Seconds: import covers the first commit, replay the total of all later ones, not a mean. The
  // sync counts below are split the same way.
  double import = 0, replay = 0;
  long importSyncs = 0, replaySyncs = 0;
};

// The first contents of every file, as the history's generator made them.
struct Snapshot {
  // Keyed by the index in History::files and filled for the files of the first commit only; later
  // additions carry their content in History::contents.
  std::map<int, std::string> initial;
};

// Project creation happens before the first reading and is not counted. The working files are
// written inside the timed parts, as in the git and RCS replays, so all three carry that cost.
Figures ReplayEngine(const History& h, const Snapshot& s, const fs::path& dir, bool sets) {
  Engine e;
  EngineOpen(e, dir, h.folders);
  Figures fig;
  long s0 = AllSyncs();
  auto t0 = Clock::now();
  {
    // The inner block destroys the change set before the time is read, so whatever closing it
    // costs belongs to the import.
    std::unique_ptr<ScmChangeSet> set;
    if (sets)
      set = std::make_unique<ScmChangeSet>(e.d.get(), &e.notify);
    for (int f : h.initial)
      EngineAdd(e, h, f, s.initial.at(f));
    if (set)
      set->Commit();
  }
  fig.import = Since(t0);
  fig.importSyncs = AllSyncs() - s0;
  s0 = AllSyncs();
  t0 = Clock::now();
  for (std::size_t c = 0; c < h.commits.size(); ++c)
    EngineCommit(e, h, c, sets);
  fig.replay = Since(t0);
  fig.replaySyncs = AllSyncs() - s0;
  return fig;
}

Figures ReplayGit(const History& h, const Snapshot& s, const fs::path& dir) {
  fs::create_directories(dir);
  std::string g = "git -C '" + dir.string() + "' ";
  // Identity is set in the repository so commits work on a machine without a global one, and
  // gc.auto 0 keeps an automatic collection from landing in one of the timed commits.
  MustRun(g + "init -q . && " + g + "config core.fsync all && " + g +
          "config core.fsyncMethod fsync && " + g + "config user.name bench && " + g +
          "config user.email bench@example.com && " + g + "config gc.auto 0");
  auto path = [&](const FileInfo& f) { return dir / ("f" + std::to_string(f.folder)) / f.name; };
  for (int f = 0; f < h.folders; ++f)
    fs::create_directories(dir / ("f" + std::to_string(f)));
  Figures fig;
  long s0 = AllSyncs();
  auto t0 = Clock::now();
  for (int f : h.initial)
    Write(path(h.files[f]), s.initial.at(f));
  MustRun(g + "add -A && " + g + "commit -q -m import");
  fig.import = Since(t0);
  fig.importSyncs = AllSyncs() - s0;
  s0 = AllSyncs();
  t0 = Clock::now();
  for (std::size_t c = 0; c < h.commits.size(); ++c) {
    const Commit& cm = h.commits[c];
    for (std::size_t i = 0; i < cm.changes.size(); ++i) {
      const FileInfo& f = h.files[cm.changes[i].file];
      if (cm.changes[i].kind == Change::Remove)
        fs::remove(path(f));
      else
        Write(path(f), h.contents[c][i]);
    }
    // "add -A" stages removals as well as new and changed files. git commit exits with an error
    // when nothing is staged, and MustRun would then end the benchmark.
    MustRun(g + "add -A && " + g + "commit -q -m edit");
  }
  fig.replay = Since(t0);
  fig.replaySyncs = AllSyncs() - s0;
  return fig;
}

Figures ReplayRcs(const History& h, const Snapshot& s, const fs::path& dir) {
  fs::create_directories(dir);
  auto path = [&](const FileInfo& f) { return dir / ("f" + std::to_string(f.folder)) / f.name; };
  // ci puts its ,v files into a folder named RCS when there is one, which keeps them apart from
  // the working files.
  for (int f = 0; f < h.folders; ++f)
    fs::create_directories(dir / ("f" + std::to_string(f)) / "RCS");
  // Option -l checks in and takes the lock again, so the working file stays and the next ci of it
  // is accepted. A first check-in also passes a description with -t-, and with the message given
  // and input from /dev/null nothing waits for a prompt.
  auto ci = [&](const FileInfo& f, bool first) {
    fs::path p = path(f);
    MustRun("cd '" + p.parent_path().string() + "' && ci -q -l " +
            (first ? std::string("-t-unit -minit ") : std::string("-medit ")) + "'" +
            p.filename().string() + "' </dev/null");
  };
  Figures fig;
  long s0 = AllSyncs();
  auto t0 = Clock::now();
  for (int f : h.initial) {
    Write(path(h.files[f]), s.initial.at(f));
    ci(h.files[f], true);
  }
  fig.import = Since(t0);
  fig.importSyncs = AllSyncs() - s0;
  s0 = AllSyncs();
  t0 = Clock::now();
  for (std::size_t c = 0; c < h.commits.size(); ++c) {
    const Commit& cm = h.commits[c];
    for (std::size_t i = 0; i < cm.changes.size(); ++i) {
      const FileInfo& f = h.files[cm.changes[i].file];
      if (cm.changes[i].kind == Change::Remove) {
        fs::remove(path(f));  // RCS has no removal; the ,v file stays
        continue;
      }
      Write(path(f), h.contents[c][i]);
      // RCS works file by file, so a commit of three changes starts ci three times where git has
      // one commit. An added file has no ,v file yet and needs the first form.
      ci(f, cm.changes[i].kind == Change::Add);
    }
  }
  fig.replay = Since(t0);
  fig.replaySyncs = AllSyncs() - s0;
  return fig;
}

// Replays one history four ways, each in its own folder under root, so the results differ by
// system and not by input.
void ReplayBench(const fs::path& root, int initialFiles, int commits) {
  History h = Generate(initialFiles, commits, 12345);
  // The generator changed contents as it went; the first contents are made
  // again from the same seed.
  Snapshot s;
  {
    // With no commits asked for, the draws for the first files are the same as above, so the
    // indexes match those of h and the contents are still unedited.
    History first = Generate(initialFiles, 0, 12345);
    for (int f : first.initial)
      s.initial[f] = first.files[f].content;
  }
  std::size_t n = h.commits.size();
  std::printf("history: %d folders, %zu first files, %zu commits after the import\n", h.folders,
              h.initial.size(), n);
  Figures sets = ReplayEngine(h, s, root / "engine-sets", true);
  Figures ops = ReplayEngine(h, s, root / "engine-ops", false);
  Figures git = ReplayGit(h, s, root / "git");
  Figures rcs = ReplayRcs(h, s, root / "rcs");
  auto report = [&](const char* who, const Figures& f) {
    Result(std::string("replay.") + who + ".import_s", f.import);
    Result(std::string("replay.") + who + ".commits_s", f.replay);
    Result(std::string("replay.") + who + ".import_syncs", static_cast<double>(f.importSyncs));
    Result(std::string("replay.") + who + ".syncs_per_commit",
           static_cast<double>(f.replaySyncs) / static_cast<double>(n));
  };
  report("engine_sets", sets);
  report("engine_per_op", ops);
  report("git", git);
  report("rcs", rcs);
  Result("ratio.replay.engine_sets/git", sets.replay / git.replay);
  Result("ratio.replay.engine_per_op/git", ops.replay / git.replay);
  Result("ratio.replay.rcs/git", rcs.replay / git.replay);
  Result("ratio.import.engine_sets/git", sets.import / git.import);
  Result("ratio.import.engine_per_op/git", ops.import / git.import);
  Result("ratio.import.rcs/git", rcs.import / git.import);
  // Totals are enough here: both sides replayed the same number of commits, so it cancels out.
  Result("ratio.syncs_per_commit.engine_sets/git",
         static_cast<double>(sets.replaySyncs) / static_cast<double>(git.replaySyncs));
  Result("ratio.syncs_per_commit.engine_per_op/git",
         static_cast<double>(ops.replaySyncs) / static_cast<double>(git.replaySyncs));
}

// ---- adding to a large folder ----
void FolderBench(const fs::path& root, int big) {
  Engine e;
  EngineOpen(e, root / "folder", 2);
  {
    ScmChangeSet set(e.d.get(), &e.notify);
    for (int i = 0; i < big; ++i) {
      std::string name = "Big" + std::to_string(i) + ".pas";
      Write(e.work / "f0" / name, "unit " + std::to_string(i) + "\n");
      e.d->AddFile(&e.notify, nullptr, e.subs[0], name, 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
    }
    set.Commit();
  }
  // Both lists loaded, as in the IDE's project window.
  e.subs[0]->Files();
  e.subs[1]->Files();
  // Returns the mean seconds of 100 additions, each with its working file written and outside any
  // change set. The folder grows meanwhile, so the "empty" one holds 0 to 99 files as it is timed.
  auto addSome = [&](int sub, const char* prefix) {
    const int n = 100;
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
      std::string name = std::string(prefix) + std::to_string(i) + ".pas";
      Write(e.work / ("f" + std::to_string(sub)) / name, "unit " + std::to_string(i) + "\n");
      e.d->AddFile(&e.notify, nullptr, e.subs[sub], name, 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
    }
    return Since(t0) / n;
  };
  double empty = addSome(1, "Small");
  double large = addSome(0, "Extra");
  Result("folder.add_to_empty_ms", empty * 1000);
  Result("folder.add_to_" + std::to_string(big) + "_ms", large * 1000);
  Result("ratio.folder.large/empty", large / empty);
}

// ---- the tip's cost ----
void TipBench(const fs::path& root, int revisions) {
  Engine e;
  EngineOpen(e, root / "tip", 1);
  std::mt19937 rng(99);
  std::string text = Source(rng, 200 * 1024);
  Write(e.work / "f0" / "Long.pas", text);
  ScmFile* longFile =
      e.d->AddFile(&e.notify, nullptr, e.subs[0], "Long.pas", 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
  {
    ScmChangeSet set(e.d.get(), &e.notify);
    // Starts at 2 because AddFile made the first revision: 400 revisions take 399 check-ins.
    for (int r = 2; r <= revisions; ++r) {
      text = Edit(rng, text);
      Write(e.work / "f0" / "Long.pas", text);
      longFile->CheckInFile(&e.notify, nullptr, 2, 0, 0, 0, 0, 0, "", "", "", 0,
                            ScmDateTime::Unset());
    }
    set.Commit();
  }
  // The file of one revision holds the same content as the long one's tip.
  Write(e.work / "f0" / "Short.pas", text);
  e.d->AddFile(&e.notify, nullptr, e.subs[0], "Short.pas", 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
  // Taken before the reset, since the path comes from the object. tipOf then opens the project
  // from disk, with the building object gone.
  std::string projectFile = e.d->DadorerFullPath();
  e.d.reset();
  // Best of seven rounds, in seconds. Opening, logging in and finding the file lie before the
  // clock starts, so the figure is RevisionContent alone.
  auto tipOf = [&](const char* name) {
    double best = 1e9;
    for (int round = 0; round < 7; ++round) {
      // A fresh project object: no content of the file is cached yet.
      ScmNotify n("bench", kNotifySilent);
      ScmDadorer d(&n, projectFile);
      d.Login(&n, "admin", "pw");
      ScmFile* f = nullptr;
      for (ScmSubproject* s : d.RootSubproject()->Children())
        for (ScmFile* x : s->Files())
          if (x->EntityName() == name)
            f = x;
      auto t0 = Clock::now();
      std::string c = f->RevisionContent(0);
      best = std::min(best, Since(t0));
    }
    return best;
  };
  double one = tipOf("Short.pas");
  double many = tipOf("Long.pas");
  Result("tip.one_revision_ms", one * 1000);
  Result("tip." + std::to_string(revisions) + "_revisions_ms", many * 1000);
  Result("ratio.tip.long/short", many / one);
}

// ---- how long a long check-in holds the project ----
// One project object checks in a large file with every line changed while
// another locks and unlocks a small file every 20 ms: the longest of its
// waits is what other users meet.
void LockHoldBench(const fs::path& root, std::size_t megabytes) {
  Engine e;
  EngineOpen(e, root / "hold", 1);
  // Lines carry the generation number, so no line of big(1) equals one of big(2), and the last
  // number varies them further: i = 1 ends in 2654435761 % 1000003 = 427799. The size is in units
  // of 1048576 bytes, passed by at most part of a line.
  auto big = [&](int gen) {
    std::string s;
    s.reserve(megabytes << 20);
    for (std::size_t i = 0; s.size() < (megabytes << 20); ++i)
      s += "line " + std::to_string(i) + " of generation " + std::to_string(gen) + " " +
           std::to_string(i * 2654435761u % 1000003) + "\n";
    return s;
  };
  Write(e.work / "f0" / "Huge.pas", big(1));
  Write(e.work / "f0" / "Small.pas", "unit Small;\n");
  ScmFile* huge =
      e.d->AddFile(&e.notify, nullptr, e.subs[0], "Huge.pas", 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
  e.d->AddFile(&e.notify, nullptr, e.subs[0], "Small.pas", 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
  Write(e.work / "f0" / "Huge.pas", big(2));
  std::string projectFile = e.d->DadorerFullPath();
  ScmNotify n("bench", kNotifySilent);
  ScmDadorer other(&n, projectFile);
  other.Login(&n, "admin", "pw");
  ScmFile* small = nullptr;
  for (ScmSubproject* s : other.RootSubproject()->Children())
    for (ScmFile* x : s->Files())
      if (x->EntityName() == "Small.pas")
        small = x;
  // Set last by the writer, also after a failure, or the loop below would not end. The plain
  // variables checkIn and failure are read only after join, which makes the writer's values
  // visible here.
  std::atomic<bool> done{false};
  double checkIn = 0;
  std::string failure;
  std::thread writer([&] {
    auto t0 = Clock::now();
    try {
      huge->CheckInFile(&e.notify, nullptr, 2, 0, 0, 0, 0, 0, "", "", "", 0, ScmDateTime::Unset());
    } catch (ScmException* ex) {
      failure = ex->ErrorString();
      ex->Release();
    }
    checkIn = Since(t0);
    done = true;
  });
  double longest = 0;
  int rounds = 0;
  while (!done) {
    auto t0 = Clock::now();
    small->LockForUser(&n, nullptr, 0, "", 1);
    small->UnlockForUser(&n, nullptr, 0, "");
    // Times the lock and unlock as a pair. A pair begun before the check-in ended counts in full,
    // and the pause below is left out.
    longest = std::max(longest, Since(t0));
    ++rounds;
    // A user, not a loop that never lets go of the project.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  writer.join();
  if (!failure.empty())
    Die("the long check-in failed: " + failure);
  Result("hold." + std::to_string(megabytes) + "MB.checkin_s", checkIn);
  Result("hold." + std::to_string(megabytes) + "MB.longest_wait_of_another_s", longest);
  // Close to 1 means another user waits for nearly the whole check-in; close to 0 means the
  // project is held only briefly.
  Result("ratio.hold.longest_wait/checkin", longest / checkIn);
}

// ---- candidates in a new process ----
// HISTORY_PHASES=1: prints to stderr where the process spent its time.
int CandidatesMain(const std::string& projectFile) {
  auto t0 = Clock::now();
  std::vector<std::pair<const char*, double>> phases;
  // Marks are milliseconds since the start, not lengths of phases: "open 5" followed by "log-on 8"
  // means the log-on took 3. They are collected and printed at the end so that printing does not
  // disturb them.
  auto mark = [&](const char* what) { phases.emplace_back(what, Since(t0) * 1000); };
  int count = 0;
  {
    ScmNotify n("bench", kNotifySilent);
    ScmDadorer d(&n, projectFile);
    mark("open");
    d.Login(&n, "admin", "pw");
    mark("log-on");
    std::vector<ScmFile*> all;
    for (ScmSubproject* s : d.RootSubproject()->Children())
      for (ScmFile* f : s->Files())
        all.push_back(f);
    mark("lists");
    for (ScmFile* f : all)
      count += f->IsCheckInCandidate();
    mark("candidates");
  }
  // Stands after the block, so it includes destroying the project object.
  mark("closed");
  const char* show = std::getenv("HISTORY_PHASES");
  if (show && *show == '1') {
    for (auto& [what, ms] : phases)
      std::fprintf(stderr, "%s %.2f ms  ", what, ms);
    std::fprintf(stderr, "\n");
  }
  std::printf("%d\n", count);
  return 0;
}

void CandidatesBench(const fs::path& root, const char* self, int files) {
  fs::path dir = root / ("cand" + std::to_string(files));
  Engine e;
  EngineOpen(e, dir / "engine", 10);
  fs::path gitDir = dir / "git";
  fs::create_directories(gitDir);
  std::mt19937 rng(5);
  {
    ScmChangeSet set(e.d.get(), &e.notify);
    for (int i = 0; i < files; ++i) {
      std::string name = "U" + std::to_string(i) + ".pas";
      std::string text = Source(rng, 2000 + rng() % 8000);
      fs::create_directories(gitDir / ("f" + std::to_string(i % 10)));
      Write(gitDir / ("f" + std::to_string(i % 10)) / name, text);
      Write(e.work / ("f" + std::to_string(i % 10)) / name, text);
      e.d->AddFile(&e.notify, nullptr, e.subs[i % 10], name, 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
    }
    set.Commit();
  }
  std::string projectFile = e.d->DadorerFullPath();
  e.d.reset();
  std::string g = "git -C '" + gitDir.string() + "' ";
  MustRun(g + "init -q . && " + g + "config user.name b && " + g +
          "config user.email b@example.com && " + g + "add -A && " + g + "commit -q -m i");
  // As after a night: time stamps older than a tick, and what was written
  // on disk (write-back of the new files while the runs are timed would
  // take processors from whichever tool is running).
  sync();
  sleep(3);
  const std::string engineCmd = std::string(self) + " candidates '" + projectFile + "' >/dev/null";
  const std::string gitCmd = g + "status --porcelain >/dev/null";
  // One warm-up each (the first run may fill the record kept between runs).
  MustRun(engineCmd);
  MustRun(gitCmd);
  // The best of many runs, the two taking turns: a machine whose speed
  // drifts while they run slows both alike (this one's drifts by a third
  // within minutes; fifteen turns were too few to find both at its best).
  double engine = 1e9, git = 1e9;
  for (int i = 0; i < 40; ++i) {
    auto t0 = Clock::now();
    MustRun(engineCmd);
    engine = std::min(engine, Since(t0));
    t0 = Clock::now();
    MustRun(gitCmd);
    git = std::min(git, Since(t0));
  }
  Result("candidates." + std::to_string(files) + ".engine_process_s", engine);
  Result("candidates." + std::to_string(files) + ".git_status_s", git);
  Result("ratio.candidates." + std::to_string(files) + ".engine/git", engine / git);
}

}  // namespace

int main(int argc, char** argv) {
  // Set ahead of the candidates branch, so the child process runs with the same number as the
  // parent that created the project.
  dadorer::testing::SetPasswordHashIterations(1000);
  InitPapiFromDll();
  if (argc > 2 && std::strcmp(argv[1], "candidates") == 0)
    return CandidatesMain(argv[2]);
  try {
    std::string what = argc > 1 ? argv[1] : "all";
    // The process id keeps simultaneous runs apart, and a folder left by an earlier process with
    // the same id is cleared first. The benchmarks use different subfolders of it, so "all" can
    // run them in turn.
    fs::path root = fs::temp_directory_path() / ("history-bench-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const char* files = std::getenv("HISTORY_FILES");
    const char* commits = std::getenv("HISTORY_COMMITS");
    if (what == "all" || what == "replay")
      ReplayBench(root, files ? std::atoi(files) : 900, commits ? std::atoi(commits) : 300);
    if (what == "all" || what == "folder")
      FolderBench(root, 10000);
    if (what == "all" || what == "tip")
      TipBench(root, 400);
    if (what == "all" || what == "hold")
      LockHoldBench(root, std::getenv("HOLD_MB") ? std::atoi(std::getenv("HOLD_MB")) : 30);
    if (what == "all" || what == "candidates") {
      char self[4096];
      // readlink writes no terminator, so one byte is held back for it and set below; a failed
      // call returns -1 and leaves an empty string.
      ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
      self[n > 0 ? n : 0] = 0;
      CandidatesBench(root, self, 1000);
      CandidatesBench(root, self, 10000);
    }
    // HISTORY_KEEP=1 leaves the scratch folder for profiling a figure.
    const char* keep = std::getenv("HISTORY_KEEP");
    if (keep && *keep == '1') {
      std::printf("scratch folder kept: %s\n", root.c_str());
    } else {
      // With an error code remove_all does not throw, so leftovers that cannot be deleted do not
      // turn a finished run into a failure.
      std::error_code ec;
      fs::remove_all(root, ec);
    }
  } catch (ScmException* e) {
    Die(e->ErrorString());
  }
  return 0;
}
