// History: the revisions of files (log), a revision's content (cat) and the
// differences between revisions and the working file (diff).
#include <algorithm>
#include <iostream>

#include "Commands.h"
#include "SystemText.h"
#include "Errors.h"
#include "Output.h"
#include "UnifiedDiff.h"

namespace corvid {

namespace {

// Bad input of every kind ends as n below 1 and so in one error. For "12x" stoi gives 12 but uses
// 2 of 3 characters, so n goes back to 0; "abc" and numbers too large for an int throw and leave n
// at 0; "-3" parses but is below 1.
int ParseRevision(const std::string& text) {
  int n = 0;
  try {
    std::size_t used = 0;
    n = std::stoi(text, &used);
    if (used != text.size())
      n = 0;
  } catch (...) {
  }
  if (n < 1)
    throw UsageError("-r takes a revision number from 1, not " + text);
  return n;
}

// The revision -r or --label names (0: none given).
int NamedRevision(ScmFile* f, const std::optional<std::string>& revision,
                  const std::optional<std::string>& label) {
  // Both could name different revisions, so neither is given precedence.
  if (revision && label)
    throw UsageError("give -r or --label, not both");
  int n = 0;
  if (revision)
    n = ParseRevision(*revision);
  // The loop does not stop at a match, so if several revisions carry the label, the last in the
  // list wins. No match leaves n at 0, which cannot be a valid revision here.
  if (label) {
    for (const ScmRevisionInfo& r : f->Revisions())
      if (r.label == *label)
        n = r.number;
    if (!n)
      Fail(ShownFile(f) + " has no revision labelled " + *label);
  }
  // Tells a number that is too high from one that is no longer there. With a tip of 9, revision 12
  // fails here, while revision 4 passes and fails below if the list of kept revisions lacks it.
  if (n && n > f->TipRevisionNumber())
    Fail(ShownFile(f) + " has no revision " + std::to_string(n));
  if (n) {
    auto revs = f->Revisions();
    if (std::none_of(revs.begin(), revs.end(),
                     [&](const ScmRevisionInfo& r) { return r.number == n; }))
      Fail(ShownFile(f) + " no longer keeps revision " + std::to_string(n));
  }
  return n;
}

// One line of history before sorting. The revision data is the row's own, but the file is only
// pointed to, so rows must not outlive the session that supplied it.
struct LogRow {
  ScmFile* file;
  ScmRevisionInfo rev;
};

int Log(Context& ctx) {
  Session s(ctx);
  if (ctx.args.Positional().empty())
    return LogOfSets(ctx, s);
  std::vector<LogRow> rows;
  for (ScmFile* f : s.FilesFor(ctx.args.Positional()))
    for (ScmRevisionInfo& r : f->Revisions())
      rows.push_back({f, std::move(r)});
  // Newest first; one file's revisions by number.
  std::stable_sort(rows.begin(), rows.end(), [](const LogRow& a, const LogRow& b) {
    std::int64_t ta = a.rev.date.ToUnixTime(), tb = b.rev.date.ToUnixTime();
    if (ta != tb)
      return ta > tb;
    if (a.file == b.file)
      return a.rev.number > b.rev.number;
    return a.file->WorkingFilePath() < b.file->WorkingFilePath();
  });
  if (auto n = ctx.args.Value("max-count")) {
    std::size_t max = static_cast<std::size_t>(ParseRevision(*n));
    if (rows.size() > max)
      rows.resize(max);
  }
  if (ctx.Json()) {
    JsonWriter j;
    j.BeginArray();
    for (const LogRow& r : rows)
      j.BeginObject()
          .Key("path")
          .String(r.file->WorkingFilePath())
          .Key("name")
          .String(r.file->EntityName())
          .Key("revision")
          .Number(r.rev.number)
          .Key("author")
          .String(r.rev.author)
          .Key("date")
          .String(FormatIsoDate(r.rev.date))
          .Key("comment")
          .String(r.rev.comment)
          .Key("label")
          .String(r.rev.label)
          .Key("set")
          .Number(r.rev.setNumber)
          .Key("size")
          .Number(static_cast<std::int64_t>(r.rev.size))
          .Key("sha256")
          .String(r.rev.hash)
          .EndObject();
    j.EndArray();
    ctx.out << j.Text() << "\n";
    return kExitOk;
  }
  for (const LogRow& r : rows) {
    ctx.out << "revision " << r.rev.number << "  " << ShownFile(r.file) << "\n"
            << "Author: " << Printable(r.rev.author) << "\nDate:   " << FormatDate(r.rev.date)
            << " UTC\n";
    if (!r.rev.label.empty())
      ctx.out << "Label:  " << Printable(r.rev.label) << "\n";
    if (r.rev.setNumber)
      ctx.out << "Set:    " << r.rev.setNumber << "\n";
    ctx.out << "\n";
    std::string c = r.rev.comment;
    std::size_t at = 0;
    while (at <= c.size()) {
      std::size_t nl = c.find('\n', at);
      ctx.out << "    "
              << Printable(c.substr(at, nl == std::string::npos ? std::string::npos : nl - at))
              << "\n";
      if (nl == std::string::npos)
        break;
      at = nl + 1;
    }
    ctx.out << "\n";
  }
  return kExitOk;
}

int Cat(Context& ctx) {
  Session s(ctx);
  if (ctx.args.Positional().size() != 1)
    throw UsageError("cat takes one file");
  ScmFile* f = s.FileForPath(ctx.args.Positional()[0]);
  // Gives 0 when neither option is used, and RevisionContent then returns the tip.
  int n = NamedRevision(f, ctx.args.Value("revision"), ctx.args.Value("label"));
  std::string content = f->RevisionContent(n);
  // Written by length, so a NUL byte does not end the output, and no newline is added to the
  // content.
  ctx.out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return kExitOk;
}

int Diff(Context& ctx) {
  Session s(ctx);
  std::vector<std::string> revs = ctx.args.Values("revision");
  if (revs.size() > 2)
    throw UsageError("diff compares at most two revisions");
  std::vector<ScmFile*> files = s.FilesFor(ctx.args.Positional());
  for (ScmFile* f : files) {
    std::string name = Printable(f->EntityName());
    std::string oldText, newText, oldName, newName;
    if (revs.size() == 2) {
      int a = NamedRevision(f, revs[0], std::nullopt), b = NamedRevision(f, revs[1], std::nullopt);
      oldText = f->RevisionContent(a);
      newText = f->RevisionContent(b);
      oldName = name + "\t(revision " + std::to_string(a) + ")";
      newName = name + "\t(revision " + std::to_string(b) + ")";
    } else {
      // The working file against a revision (default: the tip); only files
      // that differ when the whole project is compared.
      std::error_code ec;
      if (!fs::exists(PathOf(f->WorkingFilePath()), ec)) {
        if (!ctx.args.Positional().empty())
          Fail(ShownFile(f) + " has no working file");
        continue;
      }
      int a = revs.empty() ? f->TipRevisionNumber() : NamedRevision(f, revs[0], std::nullopt);
      if (revs.empty() && !f->IsCheckInCandidate())
        continue;
      oldText = f->RevisionContent(a);
      newText = ReadWholeFile(f->WorkingFilePath());
      oldName = name + "\t(revision " + std::to_string(a) + ")";
      newName = name + "\t(working file)";
    }
    bool binary =
        oldText.find('\0') != std::string::npos || newText.find('\0') != std::string::npos;
    if (binary) {
      if (oldText != newText)
        ctx.out << "Binary files " << oldName << " and " << newName << " differ\n";
      continue;
    }
    ctx.out << UnifiedDiff(oldText, newText, oldName, newName);
  }
  return kExitOk;
}

}  // namespace

std::vector<Command> HistoryCommands() {
  return {
      {"log",
       "Show the change sets, or the revisions of files or subprojects",
       "corvid log [-n COUNT] [--json] [FILE|FOLDER...]",
       "Without names: the project's change sets, newest first, each with its number,\n"
       "author, date (UTC), comment and the files and revisions in it. With names: the\n"
       "revisions of each file (a folder: every file of its subproject and below),\n"
       "newest first, with author, date (UTC), label, change set and comment.\n"
       "  -n, --max-count N   the newest N only\n"
       "  --json              sets: [{set, user, date, comment, files: [{name, path,\n"
       "                      revision, removed}]}]; files: [{path, name, revision,\n"
       "                      author, date, comment, label, set, size, sha256}]\n",
       {{"max-count", 'n', true, false}},
       Log},
      {"diff",
       "Show changes as a unified diff",
       "corvid diff [-r N [-r M]] [FILE|FOLDER...]",
       "Without -r: each changed working file against its tip. With one -r: the working\n"
       "file against revision N. With two: revision N against revision M. Binary files\n"
       "are only said to differ. The exit code is 0 whether or not there are changes.\n"
       "  -r, --revision N    a revision (give it once or twice)\n",
       {{"revision", 'r', true, true}},
       Diff},
      {"cat",
       "Write a revision to standard output",
       "corvid cat [-r N | --label NAME] FILE",
       "Writes the content of the tip (or of revision N, or of the revision labelled\n"
       "NAME) as stored, keywords not expanded.\n"
       "  -r, --revision N    this revision\n"
       "  --label NAME        the revision with this label\n",
       {{"revision", 'r', true, false}, {"label", 0, true, false}},
       Cat},
  };
}

}  // namespace corvid
