// The project's history as a whole: the change sets (log without files,
// show), labels of the project (label, labels) and blame.
#include <algorithm>
#include <iostream>
#include <map>

#include "Commands.h"
#include "Errors.h"
#include "Output.h"
#include "UnifiedDiff.h"

namespace corvid {

namespace {

// The project's live files and subprojects by id, to show set entries by
// their working paths.
struct Index {
  std::map<std::int64_t, ScmFile*> files;
  std::map<std::int64_t, ScmSubproject*> subprojects;
  explicit Index(Session& s) { Walk(s.Root()); }
  void Walk(ScmSubproject* sp) {
    subprojects[sp->Id()] = sp;
    for (ScmFile* f : sp->Files())
      if (!f->IsRemoved())
        files[f->Id()] = f;
    for (ScmSubproject* c : sp->Children())
      Walk(c);
  }
  // A live file's working path as people read it; else its name.
  std::string Shown(const ScmChangeSetEntry& e) const {
    auto it = files.find(e.fileId);
    return it != files.end() ? ShownFile(it->second) : Printable(e.name);
  }
  std::string Path(const ScmChangeSetEntry& e) const {
    auto it = files.find(e.fileId);
    return it != files.end() ? it->second->WorkingFilePath() : std::string();
  }
};

void WriteComment(std::ostream& out, const std::string& c) {
  std::size_t at = 0;
  while (at <= c.size()) {
    std::size_t nl = c.find('\n', at);
    out << "    " << Printable(c.substr(at, nl == std::string::npos ? std::string::npos : nl - at))
        << "\n";
    if (nl == std::string::npos)
      break;
    at = nl + 1;
  }
}

void WriteSetText(std::ostream& out, const ScmChangeSetDetail& d, const Index& index) {
  out << "set " << d.set.number << "\nAuthor: " << Printable(d.set.user)
      << "\nDate:   " << FormatDate(d.set.date) << " UTC\n\n";
  WriteComment(out, d.set.comment);
  out << "\n";
  for (const ScmChangeSetEntry& e : d.entries) {
    if (e.revision)
      out << "    " << index.Shown(e) << "  revision " << e.revision << "\n";
    else
      out << "    " << index.Shown(e) << "  removed (its tip was revision " << e.removedTip
          << ")\n";
  }
  out << "\n";
}

void WriteSetJson(JsonWriter& j, const ScmChangeSetDetail& d, const Index& index) {
  j.BeginObject()
      .Key("set")
      .Number(d.set.number)
      .Key("user")
      .String(d.set.user)
      .Key("date")
      .String(FormatIsoDate(d.set.date))
      .Key("comment")
      .String(d.set.comment)
      .Key("files")
      .BeginArray();
  for (const ScmChangeSetEntry& e : d.entries) {
    j.BeginObject().Key("name").String(e.name).Key("path");
    std::string path = index.Path(e);
    if (path.empty())
      j.Null();
    else
      j.String(path);
    j.Key("revision").Number(e.revision ? e.revision : e.removedTip);
    j.Key("removed").Bool(e.revision == 0).EndObject();
  }
  j.EndArray().EndObject();
}

int Show(Context& ctx) {
  Session s(ctx);
  if (ctx.args.Positional().size() != 1)
    throw UsageError("show takes one change set number");
  std::int64_t n = PositiveNumber(ctx.args.Positional()[0], "show");
  ScmChangeSetDetail d = s.Project().ReadChangeSet(n);
  Index index(s);
  if (ctx.Json()) {
    JsonWriter j;
    WriteSetJson(j, d, index);
    ctx.out << j.Text() << "\n";
    return kExitOk;
  }
  WriteSetText(ctx.out, d, index);
  // What each revision changed against the one before it.
  for (const ScmChangeSetEntry& e : d.entries) {
    if (!e.revision)
      continue;
    const std::string name = Printable(e.name);
    std::string newName = name + "\t(revision " + std::to_string(e.revision) + ")";
    std::string oldText, oldName = "/dev/null";
    if (e.revision > 1) {
      try {
        oldText = s.Project().RevisionContentOf(e.fileId, e.revision - 1);
        oldName = name + "\t(revision " + std::to_string(e.revision - 1) + ")";
      } catch (ScmException* ex) {
        if (ex->ErrorCode() != kScmErrNotFound)
          throw;
        ex->Release();
        ctx.out << name << ": revision " << e.revision - 1 << " is no longer stored; revision "
                << e.revision << " is shown whole\n";
      }
    }
    std::string newText = s.Project().RevisionContentOf(e.fileId, e.revision);
    if (oldText.find('\0') != std::string::npos || newText.find('\0') != std::string::npos) {
      ctx.out << "Binary files " << oldName << " and " << newName << " differ\n";
      continue;
    }
    ctx.out << UnifiedDiff(oldText, newText, oldName, newName);
  }
  return kExitOk;
}

int Blame(Context& ctx) {
  Session s(ctx);
  if (ctx.args.Positional().size() != 1)
    throw UsageError("blame takes one file");
  ScmFile* f = s.FileForPath(ctx.args.Positional()[0]);
  std::vector<ScmBlameLine> lines = f->Blame();
  if (ctx.Json()) {
    JsonWriter j;
    j.BeginArray();
    for (std::size_t i = 0; i < lines.size(); ++i)
      j.BeginObject()
          .Key("line")
          .Number(static_cast<std::int64_t>(i + 1))
          .Key("revision")
          .Number(lines[i].revision)
          .Key("author")
          .String(lines[i].author)
          .Key("date")
          .String(FormatIsoDate(lines[i].date))
          .Key("text")
          .String(lines[i].text)
          .EndObject();
    j.EndArray();
    ctx.out << j.Text() << "\n";
    return kExitOk;
  }
  std::size_t revWidth = 1, authorWidth = 1;
  for (const ScmBlameLine& l : lines) {
    revWidth = std::max(revWidth, std::to_string(l.revision).size());
    authorWidth = std::max(authorWidth, Printable(l.author).size());
  }
  for (const ScmBlameLine& l : lines) {
    std::string rev = std::to_string(l.revision), author = Printable(l.author);
    ctx.out << std::string(revWidth - rev.size(), ' ') << rev << " " << author
            << std::string(authorWidth - author.size(), ' ') << " "
            << FormatDate(l.date).substr(0, 10) << " | " << Printable(l.text) << "\n";
  }
  return kExitOk;
}

int Label(Context& ctx) {
  Session s(ctx);
  const auto& words = ctx.args.Positional();
  if (auto name = ctx.args.Value("remove")) {
    if (!words.empty())
      throw UsageError("label --remove takes the label's name alone");
    s.Project().RemoveLabel(s.Quiet(), s.User(), *name);
    ctx.out << "removed label " << Printable(*name) << "\n";
    return kExitOk;
  }
  if (words.empty() || words.size() > 2)
    throw UsageError("label takes a name and at most one folder");
  std::vector<std::string> folder(words.begin() + 1, words.end());
  ScmSubproject* sp = s.SubprojectsFor(folder).at(0);
  std::string comment = ctx.args.Value("message").value_or("");
  ScmProjectLabel l =
      s.Project().AddLabel(s.Quiet(), s.User(), words[0], comment, sp == s.Root() ? nullptr : sp);
  std::size_t files = s.Project().StateOfLabel(l.name).size();
  ctx.out << "labelled " << ShownPath(sp->WorkingDir()) << " as " << Printable(l.name) << ": "
          << files << (files == 1 ? " file" : " files")
          << (l.setNumber ? ", as of set " + std::to_string(l.setNumber) : std::string()) << "\n";
  return kExitOk;
}

int Labels(Context& ctx) {
  Session s(ctx);
  if (!ctx.args.Positional().empty())
    throw UsageError("labels takes no arguments");
  Index index(s);
  auto folderOf = [&](std::int64_t id) {
    auto it = index.subprojects.find(id);
    return it != index.subprojects.end() ? it->second->WorkingDir() : std::string();
  };
  std::vector<ScmProjectLabel> labels = s.Project().Labels();
  if (ctx.Json()) {
    JsonWriter j;
    j.BeginArray();
    for (const ScmProjectLabel& l : labels)
      j.BeginObject()
          .Key("name")
          .String(l.name)
          .Key("comment")
          .String(l.comment)
          .Key("user")
          .String(l.user)
          .Key("date")
          .String(FormatIsoDate(l.date))
          .Key("folder")
          .String(folderOf(l.subprojectId))
          .Key("set")
          .Number(l.setNumber)
          .EndObject();
    j.EndArray();
    ctx.out << j.Text() << "\n";
    return kExitOk;
  }
  for (const ScmProjectLabel& l : labels) {
    ctx.out << Printable(l.name) << "  set " << l.setNumber << "  " << Printable(l.user) << "  "
            << FormatDate(l.date) << " UTC  " << ShownPath(folderOf(l.subprojectId));
    if (!l.comment.empty())
      ctx.out << "  " << Printable(l.comment);
    ctx.out << "\n";
  }
  return kExitOk;
}

}  // namespace

int LogOfSets(Context& ctx, Session& s) {
  std::size_t max = 0;
  if (auto n = ctx.args.Value("max-count"))
    max = static_cast<std::size_t>(PositiveNumber(*n, "-n"));
  Index index(s);
  std::vector<ScmChangeSetInfo> sets = s.Project().ChangeSets(max);
  JsonWriter j;
  if (ctx.Json())
    j.BeginArray();
  for (const ScmChangeSetInfo& info : sets) {
    ScmChangeSetDetail d = s.Project().ReadChangeSet(info.number);
    if (ctx.Json())
      WriteSetJson(j, d, index);
    else
      WriteSetText(ctx.out, d, index);
  }
  if (ctx.Json()) {
    j.EndArray();
    ctx.out << j.Text() << "\n";
  }
  return kExitOk;
}

std::vector<Command> ProjectHistoryCommands() {
  return {
      {"show",
       "Show one change set with its diff",
       "corvid show [--json] N",
       "Change set N: its author, date (UTC), comment, the files and revisions in it, and\n"
       "what each revision changed against the revision before it.\n"
       "  --json              {set, user, date, comment, files: [{name, path, revision,\n"
       "                      removed}]} (no diff)\n",
       {},
       Show},
      {"blame",
       "Show which revision brought each line of a file",
       "corvid blame [--json] FILE",
       "Each line of the file's tip with the revision that brought it, its author and\n"
       "its date (UTC).\n"
       "  --json              [{line, revision, author, date, text}]\n",
       {},
       Blame},
      {"label",
       "Label the state of the project or of a folder",
       "corvid label NAME [-m TEXT] [FOLDER] | corvid label --remove NAME",
       "Names the tip of every file of the project (or of FOLDER's subproject and all\n"
       "below it) as it is now; check it out later with corvid checkout --label NAME.\n"
       "Names are unique in the project without regard to case. Removing a label is an\n"
       "administrator's (any member's in a project without security). Both are written\n"
       "to the audit log.\n"
       "  -m, --message TEXT  what the label is\n"
       "  --remove NAME       remove the label\n",
       {{"message", 'm', true, false}, {"remove", 0, true, false}},
       Label},
      {"labels",
       "List the labels of the project",
       "corvid labels [--json]",
       "Each label of the project, oldest first: name, the newest change set then, who\n"
       "made it and when (UTC), its folder and its comment.\n"
       "  --json              [{name, comment, user, date, folder, set}]\n",
       {},
       Labels},
  };
}

}  // namespace corvid
