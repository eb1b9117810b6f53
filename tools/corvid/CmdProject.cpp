// Whole projects: create one, import a folder tree into it, check it.
#include <algorithm>
#include <iostream>

#include "Commands.h"
#include "SystemText.h"
#include "Errors.h"
#include "Interrupt.h"
#include "Output.h"
#include "Password.h"
#include "store/Verify.h"
#include "text/Text.h"

namespace corvid {

namespace {

int Create(Context& ctx) {
  const auto& pos = ctx.args.Positional();
  if (pos.size() != 1)
    throw UsageError("create takes the project's name");
  const std::string& name = pos[0];
  std::string user = UserName(ctx);
  std::string workingDir = AbsoluteFolder(ctx.args.Value("working-dir").value_or("."));
  int audit = ctx.args.Has("no-audit") ? 0 : 1;
  bool security = !ctx.args.Has("no-security");
  ScmNotify quiet("corvid", kNotifySilent);
  std::unique_ptr<ServerTrust> trust;  // outlives the project, which asks it
  std::unique_ptr<ScmDadorer> project;
  std::string where;
  if (auto server = ServerAddress(ctx)) {
    if (ctx.args.Has("dir"))
      throw UsageError("--dir is for local projects; the server keeps its own files");
    WipedPassword password(
        ObtainPassword(ctx.args.Value("password-file"), "CORVID_PASSWORD",
                       "Password for " + user + ", the administrator of " + name + ": ", true));
    trust = TrustForRun(ctx, std::string());
    ScmServerDadorer sd(name, name + ".cvp", TrustedRecord(ctx, *trust, *server));
    project =
        std::make_unique<ScmDadorer>(&quiet, sd, workingDir, user, password.Value(), audit, 0, 0);
    where = "on " + *server;
    WritePointer(workingDir, name, *server);
  } else {
    // The project file may not sit in its working folder: beside it, by default.
    std::string dir = ctx.args.Value("dir")
                          ? AbsoluteFolder(*ctx.args.Value("dir"))
                          : AbsoluteFolder(TextOf(PathOf(AbsolutePath(workingDir)).parent_path()));
    std::string fileName = name + ".cvp";
    std::error_code ec;
    if (fs::exists(PathOf(dir + fileName), ec))
      Refuse("a project file " + dir + fileName + " exists already");
    if (!fs::is_directory(PathOf(dir), ec))
      Fail("no folder " + dir + " for the project file");
    WipedPassword password(
        ObtainPassword(ctx.args.Value("password-file"), "CORVID_PASSWORD",
                       "Password for " + user + ", the administrator of " + name + ": ", true));
    project = std::make_unique<ScmDadorer>(&quiet, name, workingDir, fileName, dir, user,
                                           password.Value(), audit, 0, 0);
    where = "in " + project->DadorerFullPath();
    WritePointer(workingDir, project->DadorerFullPath(), "");
  }
  project->CurrentUser()->WipePassword();
  if (security != project->UseSecurity())
    project->SetUseSecurity(&quiet, project->CurrentUser(), security ? 1 : 0);
  ctx.out << "created project " << project->EntityName() << " " << where << "\n"
          << "working folder " << workingDir << "\n"
          << user << " is its administrator" << (security ? "" : " (security off)") << "\n";
  return kExitOk;
}

// What a Delphi team never versions: the IDE's backup copies, history and
// recovery folders, compiled units and packages' symbol files, the
// compiler's and linker's side files, and each developer's own desktop and
// caches. `corvid import --all` takes them too; the help lists them.
const char* const kNeverVersionedFolders[] = {"__history", "__recovery"};
const char* const kNeverVersionedExtensions[] = {".dcu",  ".dcp",        ".drc",     ".map", ".rsm",
                                                 ".tds",  ".identcache", ".dsk",     ".dsm", ".ddp",
                                                 ".stat", ".local",      ".projdata"};

bool NeverVersionedFolder(const std::string& name) {
  for (const char* n : kNeverVersionedFolders)
    if (dadorer::text::EqualsNoCase(name, n))
      return true;
  return false;
}

bool NeverVersionedFile(const std::string& name) {
  std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return false;
  // *.~pas, *.~dfm, *.~dpr and every other backup the IDE makes.
  if (name.compare(dot, 2, ".~") == 0)
    return true;
  const std::string ext = name.substr(dot);
  for (const char* e : kNeverVersionedExtensions)
    if (dadorer::text::EqualsNoCase(ext, e))
      return true;
  return false;
}

int Import(Context& ctx) {
  Session s(ctx);
  std::vector<std::string> roots = ctx.args.Positional();
  if (roots.empty())
    roots.push_back(s.Root()->WorkingDir());
  std::string comment = ctx.args.Value("message").value_or("imported");
  const bool all = ctx.args.Has("all");
  std::size_t skipped = 0;

  // What to add: every regular file of the trees, no links, no hidden
  // folders, never the project's own storage; folders in parent-first order.
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::string>> files;  // folder, name
  for (const std::string& r : roots) {
    std::error_code ec;
    if (!fs::is_directory(PathOf(r), ec))
      Fail(r + " is not a folder");
    folders.push_back(AbsoluteFolder(r));
    fs::recursive_directory_iterator it(PathOf(r), fs::directory_options::none, ec), end;
    if (ec)
      Fail("cannot read the folder " + r + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
      if (ec)
        Fail("cannot read the folder " + r + ": " + ec.message());
      const fs::path& p = it->path();
      std::string full = AbsolutePath(TextOf(p));
      bool hidden = TextOf(p.filename()).rfind(".", 0) == 0;
      if (it->is_symlink(ec) || s.IsProjectStorage(full) || hidden) {
        if (it->is_directory(ec))
          it.disable_recursion_pending();
        continue;
      }
      const std::string name = TextOf(p.filename());
      if (it->is_directory(ec)) {
        if (!all && NeverVersionedFolder(name)) {
          it.disable_recursion_pending();
          ++skipped;
          continue;
        }
        folders.push_back(AbsoluteFolder(full));
      } else if (it->is_regular_file(ec)) {
        if (!all && NeverVersionedFile(name)) {
          ++skipped;
          continue;
        }
        files.emplace_back(AbsoluteFolder(TextOf(p.parent_path())), name);
      }
    }
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::sort(files.begin(), files.end());

  // Subprojects first, one change each (a change set holds files only); a
  // run stopped here leaves subprojects without files, which the next run
  // takes up again.
  std::size_t madeSubprojects = 0;
  for (const std::string& f : folders) {
    ThrowIfInterrupted("no file was imported");
    if (!s.SubprojectForFolder(f, false)) {
      s.SubprojectForFolder(f, true);
      ++madeSubprojects;
    }
  }
  std::vector<std::pair<ScmSubproject*, std::string>> toAdd;
  std::size_t known = 0;
  std::size_t excluded = 0;
  for (const auto& [folder, name] : files) {
    ScmSubproject* sp = s.SubprojectForFolder(folder, false);
    if (sp->FindFileByName(name) && !sp->FindFileByName(name)->IsRemoved())
      ++known;
    else if (sp->Excludes(folder + name))
      ++excluded;
    else
      toAdd.emplace_back(sp, name);
  }

  std::vector<std::uint64_t> sizes;
  std::uint64_t totalBytes = 0;
  for (const auto& [sp, name] : toAdd) {
    std::error_code ec;
    auto size = fs::file_size(PathOf(sp->WorkingDir()) / PathOf(name), ec);
    sizes.push_back(ec ? 0 : size);
    totalBytes += sizes.back();
  }
  // On a server project the bytes count as they reach the server (the set
  // goes at its commit); on a local one as each file is stored.
  const bool remote = s.Project().UsingRPCServer();
  Progress bar("importing", toAdd.size(), !ctx.Json(), totalBytes);
  {
    ScmChangeSet set(&s.Project(), s.Quiet());
    std::uint64_t stored = 0;
    for (std::size_t i = 0; i < toAdd.size(); ++i) {
      ThrowIfInterrupted(StoppedRun(s.Project().ChangeSetsLandWhole(), i, toAdd.size(), "imported",
                                    "nothing of the import was written"));
      ScmSubproject* sp = toAdd[i].first;
      s.Project().AddFile(s.Quiet(), s.User(), sp, toAdd[i].second, 1, sp->WorkingDir(), comment,
                          "", 0, 0, 0, 0, 0, 0, 0);
      stored += sizes[i];
      if (!remote)
        bar.BytesAtLeast(stored);
      bar.Step(i + 1);
    }
    ThrowIfInterrupted(StoppedRun(s.Project().ChangeSetsLandWhole(), toAdd.size(), toAdd.size(),
                                  "imported", "nothing of the import was written"));
    bar.FollowTransfers(false);
    set.Commit();
    bar.BytesAtLeast(totalBytes);
  }
  bar.Finish();
  ctx.out << "imported " << toAdd.size() << " file" << (toAdd.size() == 1 ? "" : "s") << " into "
          << s.Project().EntityName();
  if (madeSubprojects)
    ctx.out << " (" << madeSubprojects << " new subproject" << (madeSubprojects == 1 ? "" : "s")
            << ")";
  if (known)
    ctx.out << "; " << known << " already in the project";
  if (excluded)
    ctx.out << "; " << excluded << " named by exclude lists";
  if (skipped)
    ctx.out << "; " << skipped << " never versioned skipped (--all takes them)";
  ctx.out << "\n";
  return kExitOk;
}

int Verify(Context& ctx) {
  std::string file = AbsolutePath(LocalProjectFile(ctx));
  dadorer::VerifyReport report = dadorer::VerifyProject(file);
  if (report.ok) {
    ctx.out << "ok: " << file << "\n";
    return kExitOk;
  }
  for (const std::string& p : report.problems)
    ctx.out << "problem: " << Printable(p) << "\n";
  ctx.err << "corvid verify: " << report.problems.size() << " problem"
          << (report.problems.size() == 1 ? "" : "s") << " in " << file << "\n";
  return kExitRefused;
}

}  // namespace

std::vector<Command> ProjectCommands() {
  return {
      {"create",
       "Create a project with its first user and working folder",
       "corvid create NAME [--working-dir DIR] [--dir FOLDER] [--no-security] [--no-audit]",
       "Makes NAME.cvp (and its vault NAME.VLT) in FOLDER (default: the folder above the\n"
       "working folder, which may not hold it), and writes .corvid in the working folder so\n"
       "that corvid run in it finds the project. With --server: the project NAME on the\n"
       "server (the server must allow clients to create projects).\n"
       "The user (--user) becomes its first administrator; the password is asked twice\n"
       "(or read from --password-file / CORVID_PASSWORD).\n"
       "  --working-dir DIR   the root's working folder (default: the current folder)\n"
       "  --dir FOLDER        where the project file goes (local projects)\n"
       "  --no-security       any password is accepted and every user may change settings\n"
       "  --no-audit          keep no audit log\n",
       {{"working-dir", 0, true, false},
        {"dir", 0, true, false},
        {"no-security", 0, false, false},
        {"no-audit", 0, false, false}},
       Create},
      {"import",
       "Add a folder tree as subprojects and files, in one change set",
       "corvid import [-m TEXT] [--all] [FOLDER...]",
       "Every folder under FOLDER (default: the project's working folder) becomes a\n"
       "subproject, every file in it a file of the project; files already in the project\n"
       "are left alone, hidden files and folders and the project's own files are skipped,\n"
       "and so are the files a subproject's exclude list names (when the list is in use).\n"
       "Skipped too, unless --all, is what a Delphi team never versions:\n"
       "  *.~*                the IDE's backup copies (*.~pas, *.~dfm, *.~dpr, ...)\n"
       "  __history/, __recovery/   the IDE's history and recovery folders\n"
       "  *.dcu *.dcp         compiled units and package symbol files\n"
       "  *.drc *.map *.rsm *.tds   the compiler's and linker's side files\n"
       "  *.ddp               diagram files\n"
       "  *.dsk *.dsm *.identcache *.stat *.local *.projdata   each developer's desktop,\n"
       "                      browser symbols and caches\n"
       "The files are added in one change set: Ctrl-C or an error adds none of them (on\n"
       "a server project, which takes each file on its own, the files before it stay).\n"
       "A progress bar shows on a terminal.\n"
       "  -m, --message TEXT  the first revision's comment (default: \"imported\")\n"
       "  --all               take the files above that a team never versions too\n",
       {{"message", 'm', true, false}, {"all", 0, false, false}},
       Import},
      {"verify",
       "Check the project's consistency",
       "corvid verify [--project FILE]",
       "Runs the engine's check of a local project file: the database's integrity, every\n"
       "revision rebuilt against its hash, every tip, lock and audit entry. Prints \"ok\" or\n"
       "one line per problem (exit code 1).\n",
       {},
       Verify},
  };
}

}  // namespace corvid
