// One run's view of a project: which project the options name (a local
// project file, or a project on a server), the logged-on user, and how
// paths on the command line map to the project's subprojects and files.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Args.h"
#include "ServerTrust.h"
#include "dadorer/Dadorer.h"

namespace corvid {

namespace fs = std::filesystem;

// What every subcommand gets: its parsed command line and where to write.
struct Context {
  Args args;
  std::ostream& out;
  std::ostream& err;
  bool Json() const { return args.Has("json"); }
};

// A notify sink that answers every question with Yes: given only when the
// user said --force, so that the library's questions ("check in over newer
// revisions?") are answered by the command line itself.
class ConsentSink : public ScmNotifySink {
 public:
  void ShowError(const std::string&, const std::string&) override {}
  int Ask(const std::string&, const std::string&, int buttons) override {
    return buttons == kScmButtonsOkCancel ? kScmAnswerOk : kScmAnswerYes;
  }
};

// "host:port" or "[v6]:port" into a connection record.
ScmServerConnection ParseServerAddress(const std::string& address);
// The command line's trust in servers for this run (--trust), and the
// record of `address` with what the user pinned for it (and
// --allow-unauthenticated). `namedBy` is the .corvid file that named the
// server, empty when the command line or the environment did.
std::unique_ptr<ServerTrust> TrustForRun(const Context& ctx, const std::string& namedBy);
ScmServerConnection TrustedRecord(const Context& ctx, const ServerTrust& trust,
                                  const std::string& address);
// The user named by --user, CORVID_USER, or the login name.
std::string UserName(const Context& ctx);
// The local project file the options name: --project, CORVID_PROJECT, or the
// one the .corvid in the current folder or the nearest folder above names.
std::string LocalProjectFile(const Context& ctx);
// The file in a working folder that names its project ("project=FILE", or
// "server=HOST:PORT" and "project=NAME"), written by create.
inline constexpr const char* kPointerFile = ".corvid";
void WritePointer(const std::string& workingDir, const std::string& project,
                  const std::string& server);
// The server address of --server or CORVID_SERVER, if any.
std::optional<std::string> ServerAddress(const Context& ctx);
// A path made absolute and normal, as the project stores working files.
std::string AbsolutePath(const std::string& path);
// A path as people read it: relative to the current folder when it lies
// below it, else absolute. (--json always gives full paths.)
std::string ShownPath(const std::string& path);
// A file's working file, shown so.
std::string ShownFile(const ScmFile* file);
// The same for a folder, ending in a separator.
std::string AbsoluteFolder(const std::string& path);

class Session {
 public:
  // Opens the project the options name and logs the user on.
  explicit Session(Context& ctx);
  ~Session();

  ScmDadorer& Project() { return *m_project; }
  ScmUser* User() { return m_user; }
  ScmSubproject* Root() { return m_project->RootSubproject(); }
  // Silent: errors reach the exception only, questions take the safe answer.
  ScmNotify* Quiet() { return &m_quiet; }
  // Questions answered Yes (for --force).
  ScmNotify* Consenting() { return &m_consenting; }
  bool IsServer() const { return m_server; }

  // The file whose working file is `path`; throws CliError when the project
  // has none.
  ScmFile* FileForPath(const std::string& path);
  // The subproject whose working folder is `folder` (none when not found;
  // with `create`, made along the way from the nearest one above it).
  ScmSubproject* SubprojectForFolder(const std::string& folder, bool create);
  // The files named by `paths` (files, or folders of subprojects with all
  // their subtree); every file of the project when `paths` is empty.
  std::vector<ScmFile*> FilesFor(const std::vector<std::string>& paths);
  // The subprojects named by `paths` (the root when empty).
  std::vector<ScmSubproject*> SubprojectsFor(const std::vector<std::string>& paths);
  // Whether `path` is the project's own file, journal or vault (never a
  // working file to add).
  bool IsProjectStorage(const std::string& path) const;

 private:
  void AllowFolders();

  Context& m_ctx;
  // Before the project: the connection asks it while the project lives.
  std::unique_ptr<ServerTrust> m_trust;
  ScmNotify m_quiet;
  ScmNotify m_consenting;
  ConsentSink m_consent;
  std::unique_ptr<ScmDadorer> m_project;
  ScmUser* m_user = nullptr;
  bool m_server = false;
};

// Every file of a subproject and of its subtree.
void CollectFiles(ScmSubproject* sp, std::vector<ScmFile*>& out);

}  // namespace corvid
