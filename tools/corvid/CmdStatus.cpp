// status: what would be checked in or out, and who holds which lock.
#include <algorithm>
#include <iostream>
#include <map>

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
  std::string lockHolder;
  std::int64_t lockAge = -1;  // seconds; -1 when unknown
};

int Status(Context& ctx) {
  Session s(ctx);
  const auto& paths = ctx.args.Positional();
  std::vector<FileStatus> rows;
  bool anyLock = false;
  // The project's files by their full paths, sorted, to tell the folders'
  // other files from them.
  std::vector<std::string> known;
  for (ScmFile* f : s.FilesFor(paths)) {
    FileStatus st{f, false, false, false, f->LockHolderName()};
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
      st.checkOut = f->IsCheckOutCandidate(0) != 0;
    }
    anyLock = anyLock || !st.lockHolder.empty();
    known.push_back(AbsolutePath(f->WorkingFilePath()));
    rows.push_back(st);
  }
  std::sort(known.begin(), known.end());
  if (anyLock) {
    std::int64_t now = NowUnix();
    for (FileStatus& st : rows)
      if (!st.lockHolder.empty()) {
        ScmDateTime since = st.file->LockTime();
        if (!since.IsUnset())
          st.lockAge = std::max<std::int64_t>(0, now - since.ToUnixTime());
      }
  }
  // Files in the subprojects' folders that the project does not have.
  std::vector<std::string> unknown;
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
  while (!todo.empty()) {
    ScmSubproject* sp = todo.back();
    todo.pop_back();
    for (ScmSubproject* c : sp->Children())
      todo.push_back(c);
    // Each file's path is its folder's and its name: the folder is worked
    // out once, not again for each of its files.
    const std::string folder = AbsoluteFolder(sp->WorkingDir());
    std::string full;
    dadorer::fs::ListFiles(folder, [&](std::string_view name) {
      if (name.front() == '.')
        return;
      full.assign(folder).append(name);
      if (std::binary_search(known.begin(), known.end(), full) || s.IsProjectStorage(full) ||
          sp->FindFile(full, 0))
        return;
      unknown.push_back(full);  // shown relative below
    });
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
      if (st.lockHolder.empty()) {
        j.Null();
      } else {
        j.BeginObject().Key("user").String(st.lockHolder).Key("age_seconds");
        if (st.lockAge >= 0)
          j.Number(st.lockAge);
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
    if (mark == ' ' && st.lockHolder.empty() && !all)
      continue;
    ctx.out << mark << ' ' << ShownFile(st.file) << "  r" << st.file->TipRevisionNumber();
    if (!st.lockHolder.empty()) {
      ctx.out << "  locked by " << Printable(st.lockHolder);
      if (st.lockAge >= 0)
        ctx.out << " (" << FormatAge(st.lockAge) << ")";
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
