#include "Session.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Errors.h"
#include "Output.h"
#include "Password.h"
#include "store/KeptLogon.h"
#include "workspace/WorkspaceRecord.h"

namespace corvid {

namespace {

// Overwrites a secret before its memory is let go.
void WipeText(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i)
    p[i] = 0;
  s.clear();
}

// What a working folder's ".corvid" file says: which project it belongs to
// (written by create, so that runs in the working folder need no options).
struct Pointer {
  std::string project, server;
};

std::optional<Pointer> ReadPointer(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::nullopt;
  Pointer p;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.rfind("project=", 0) == 0)
      p.project = line.substr(8);
    else if (line.rfind("server=", 0) == 0)
      p.server = line.substr(7);
  }
  if (p.project.empty())
    Fail(file.string() + " names no project");
  return p;
}

bool IsOutside(const fs::path& rel) {
  return rel.empty() || *rel.begin() == "..";
}

// The folders the user named safe to follow files of other owners in: each
// --safe-folder, then CORVID_SAFE_FOLDERS (a list as PATH is written; "*"
// for every folder).
std::vector<std::string> SafeFolders(const Context& ctx) {
  std::vector<std::string> out = ctx.args.Values("safe-folder");
  if (const char* v = std::getenv("CORVID_SAFE_FOLDERS"); v && *v) {
#ifdef _WIN32
    const char sep = ';';
#else
    const char sep = ':';
#endif
    std::string list = v;
    std::size_t pos = 0;
    while (pos <= list.size()) {
      std::size_t end = list.find(sep, pos);
      if (end == std::string::npos)
        end = list.size();
      if (end > pos)
        out.push_back(list.substr(pos, end - pos));
      pos = end + 1;
    }
  }
  return out;
}

// Whether `file` lies in a folder the user named safe.
bool InSafeFolder(const Context& ctx, const fs::path& file) {
  std::error_code ec;
  const fs::path folder = fs::absolute(file, ec).lexically_normal().parent_path();
  for (const std::string& safe : SafeFolders(ctx)) {
    if (safe == "*")
      return true;
    fs::path rel = folder.lexically_relative(fs::absolute(safe, ec).lexically_normal());
    if (!ec && !IsOutside(rel))
      return true;
  }
  return false;
}

// Who owns `file` when it is not the user running corvid ("uid 1001", a
// SID); none when it is the user's (or the system keeps no owner for it).
std::optional<std::string> OtherOwner(const fs::path& file) {
#ifndef _WIN32
  struct stat st;
  if (::stat(file.c_str(), &st) != 0 || st.st_uid == ::geteuid())
    return std::nullopt;
  return "uid " + std::to_string(st.st_uid);
#else
  DWORD need = 0;
  GetFileSecurityW(file.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &need);
  if (need == 0)
    return std::nullopt;  // a file system without owners
  std::vector<BYTE> sd(need);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetFileSecurityW(file.c_str(), OWNER_SECURITY_INFORMATION, sd.data(), need, &need) ||
      !GetSecurityDescriptorOwner(sd.data(), &owner, &defaulted) || !owner)
    return std::nullopt;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return std::nullopt;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size ? size : 1);
  bool mine = GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
              EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
  CloseHandle(token);
  // What an administrator makes while elevated belongs to the Administrators
  // group: the user's own when the user is one of them.
  BOOL member = FALSE;
  if (!mine && IsWellKnownSid(owner, WinBuiltinAdministratorsSid) &&
      CheckTokenMembership(nullptr, owner, &member) && member)
    mine = true;
  if (mine)
    return std::nullopt;
  LPSTR text = nullptr;
  std::string shown = "another account";
  if (ConvertSidToStringSidA(owner, &text)) {
    shown = text;
    LocalFree(text);
  }
  return shown;
#endif
}

// A file found rather than named (a .corvid above the current folder, the
// project file it names) says where this run writes and whom it logs on as.
// One that another user owns could have been put there by that user, so it
// is followed only when the user named its folder safe.
void RequireOwnedOrSafe(const Context& ctx, const fs::path& file) {
  std::optional<std::string> owner = OtherOwner(file);
  if (!owner || InSafeFolder(ctx, file))
    return;
  std::error_code ec;
  Refuse(file.string() + " belongs to another user (" + *owner +
         "); corvid follows it only when its folder is named safe: --safe-folder " +
         fs::absolute(file, ec).lexically_normal().parent_path().string() +
         " (or CORVID_SAFE_FOLDERS)");
}

// The project for a run without --project: the ".corvid" file in the
// current folder or the nearest folder above it. A project file lying about
// is never followed by itself: anyone who can write a folder above this one
// could have put it there.
Pointer FindProject(const Context& ctx) {
  std::error_code ec;
  fs::path dir = fs::current_path(ec);
  while (!ec && !dir.empty()) {
    if (fs::is_regular_file(dir / kPointerFile, ec)) {
      RequireOwnedOrSafe(ctx, dir / kPointerFile);
      Pointer p = *ReadPointer(dir / kPointerFile);
      if (p.server.empty()) {
        // A relative project path is the .corvid's folder's.
        fs::path project(p.project);
        if (project.is_relative())
          p.project = (dir / project).lexically_normal().string();
        RequireOwnedOrSafe(ctx, p.project);
      }
      return p;
    }
    fs::path parent = dir.parent_path();
    if (parent == dir)
      break;
    dir = parent;
  }
  Fail(
      "no project here: give --project FILE (or --server ADDRESS:PORT --project NAME); "
      "a working folder's .corvid names its project");
}

}  // namespace

ScmServerConnection ParseServerAddress(const std::string& address) {
  std::string host, port;
  if (!address.empty() && address[0] == '[') {
    std::size_t close = address.find(']');
    if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':')
      throw UsageError("a server address is HOST:PORT or [IPv6]:PORT, not " + address);
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    std::size_t colon = address.rfind(':');
    if (colon == std::string::npos)
      throw UsageError("a server address is HOST:PORT, not " + address);
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  if (host.empty() || port.empty() ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      port.size() > 5 || std::stoul(port) == 0 || std::stoul(port) > 65535)
    throw UsageError("a server address is HOST:PORT with a port from 1 to 65535, not " + address);
  ScmServerConnection c;
  c.SetServerDescription(address);
  c.SetServerName(host);
  c.SetServerProtocol("ncacn_ip_tcp");
  c.SetServerEndpoint(port);
  return c;
}

std::string UserName(const Context& ctx) {
  if (auto u = ctx.args.Value("user"))
    return *u;
  for (const char* var : {"CORVID_USER", "USER", "USERNAME", "LOGNAME"})
    if (const char* v = std::getenv(var); v && *v)
      return v;
  Fail("give the user name with --user NAME (or set CORVID_USER)");
}

// The project named by the options and the environment, else by the
// working folder.
Pointer NamedProject(const Context& ctx) {
  Pointer p;
  if (auto v = ctx.args.Value("server"))
    p.server = *v;
  else if (const char* e = std::getenv("CORVID_SERVER"); e && *e)
    p.server = e;
  if (auto v = ctx.args.Value("project"))
    p.project = *v;
  else if (const char* e = std::getenv("CORVID_PROJECT"); e && *e)
    p.project = e;
  if (p.project.empty() && p.server.empty())
    return FindProject(ctx);
  if (p.project.empty()) {
    // A server named alone: the working folder's .corvid names the project
    // when it points to the same server.
    std::optional<Pointer> found;
    try {
      found = FindProject(ctx);
    } catch (const CliError&) {
    }
    if (found && found->server == p.server)
      return *found;
    throw UsageError("a server project is named with --project NAME");
  }
  return p;
}

std::optional<std::string> ServerAddress(const Context& ctx) {
  if (auto s = ctx.args.Value("server"))
    return s;
  if (const char* v = std::getenv("CORVID_SERVER"); v && *v)
    return std::string(v);
  return std::nullopt;
}

void WritePointer(const std::string& workingDir, const std::string& project,
                  const std::string& server) {
  fs::path file = fs::path(workingDir) / kPointerFile;
  std::error_code ec;
  if (fs::exists(file, ec))
    return;  // another project's folder keeps its own
  std::ofstream o(file, std::ios::binary);
  if (!server.empty())
    o << "server=" << server << "\n";
  o << "project=" << project << "\n";
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec)
    Fail("cannot resolve the path " + path);
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\') && !(s.size() == 3 && s[1] == ':'))
    s.pop_back();
  return s;
}

std::string ShownPath(const std::string& path) {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec)
    return Printable(path);
  fs::path rel = fs::path(path).lexically_normal().lexically_relative(cwd.lexically_normal());
  if (IsOutside(rel) || rel == ".")
    return Printable(path);
  return Printable(rel.string());
}

std::string ShownFile(const ScmFile* file) {
  return ShownPath(file->WorkingFilePath());
}

std::string AbsoluteFolder(const std::string& path) {
  std::string s = AbsolutePath(path);
  if (s.back() != '/' && s.back() != '\\')
    s += static_cast<char>(fs::path::preferred_separator);
  return s;
}

std::string LocalProjectFile(const Context& ctx) {
  Pointer p = NamedProject(ctx);
  if (!p.server.empty())
    Fail(
        "verify reads the project file itself: run it on the server's machine, on the file "
        "under the server's root");
  std::string file = p.project;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    Fail("no project file at " + file);
  return file;
}

Session::Session(Context& ctx)
    : m_ctx(ctx), m_quiet("corvid", kNotifySilent), m_consenting("corvid", kNotifyQuestionsOnly) {
  m_consenting.SetSink(&m_consent);
  std::string user = UserName(ctx);
  std::optional<std::string> passwordFile = ctx.args.Value("password-file");
  Pointer named = NamedProject(ctx);
  if (!named.server.empty()) {
    std::optional<std::string> name;
    if (!named.project.empty())
      name = named.project;
    if (!name)
      throw UsageError("a server project is named with --project NAME");
    const std::string* server = &named.server;
    ScmServerConnection address = ParseServerAddress(*server);
    std::int64_t keep = KeepLogonSeconds();
    // A ticket is only ever issued and used over an encrypted connection.
    if (keep > 0)
      address.SetRequireEncryption(true);
    ScmServerDadorer sd(*name, *name + ".cvp", address);
    // The ticket kept for this very server address, project and user: it
    // proves itself to the server that issued it, and is never sent.
    dadorer::logon::KeptLogons kept(dadorer::workspace::RecordFolder());
    ScmServerTicket ticket;
    if (keep > 0 && kept.FindTicket(*server, *name, user, ticket.id, ticket.secret)) {
      try {
        m_project = std::make_unique<ScmDadorer>(&m_quiet, sd, user, ticket);
      } catch (ScmException* e) {
        // Ended by the server (expired, revoked, a new password): forgotten
        // here too; anything else, and the password log-on says what.
        if (e->ErrorCode() == kScmErrBadPassword)
          kept.ForgetTicket(*server, *name, user);
        e->Release();
      }
      WipeText(ticket.secret);
    }
    if (!m_project) {
      std::string password = ObtainPassword(passwordFile, "CORVID_PASSWORD",
                                            "Password for " + user + " on " + *name + ": ", false);
      m_project = std::make_unique<ScmDadorer>(&m_quiet, sd, user, password);
      WipeText(password);
      if (keep > 0 && m_project->UseSecurity() && m_project->IssueServerTicket(keep, ticket)) {
        kept.KeepTicket(*server, *name, user, ticket.id, ticket.secret, ticket.expires);
        WipeText(ticket.secret);
      }
    }
    m_user = m_project->CurrentUser();
    m_server = true;
    AllowFolders();
    return;
  }
  std::string file = LocalProjectFile(ctx);
  m_project = std::make_unique<ScmDadorer>(&m_quiet, AbsolutePath(file));
  std::string password;
  if (m_project->UseSecurity()) {
    // A log-on kept from an earlier run spares the password (and its slow
    // check); none kept, expired or void: the password, then keep it.
    std::int64_t keep = KeepLogonSeconds();
    if (keep > 0)
      m_user = m_project->LoginKept(&m_quiet, user);
    if (!m_user) {
      password =
          ObtainPassword(passwordFile, "CORVID_PASSWORD",
                         "Password for " + user + " on " + m_project->EntityName() + ": ", false);
      m_user = m_project->Login(&m_quiet, user, password);
      if (keep > 0)
        m_project->KeepLogon(keep);
    }
  } else {
    m_user = m_project->Login(&m_quiet, user, password);
  }
  AllowFolders();
}

std::string ForgetLogon(const Context& ctx) {
  std::string user = UserName(ctx);
  Pointer named = NamedProject(ctx);
  if (!named.server.empty()) {
    // The server ends the ticket first (logged on with it), then it is
    // forgotten here, whether the server could be reached or not.
    dadorer::logon::KeptLogons kept(dadorer::workspace::RecordFolder());
    ScmServerTicket ticket;
    std::string shown =
        Printable(user) + " on " + Printable(named.project) + " at " + Printable(named.server);
    if (!kept.FindTicket(named.server, named.project, user, ticket.id, ticket.secret))
      return "no log-on was kept: " + shown;
    std::string how = "the server ended its ticket";
    try {
      ScmServerConnection address = ParseServerAddress(named.server);
      address.SetRequireEncryption(true);
      ScmServerDadorer sd(named.project, named.project + ".cvp", address);
      ScmNotify quiet("corvid", kNotifySilent);
      ScmDadorer project(&quiet, sd, user, ticket);
      project.RevokeServerTicket(ticket.id);
    } catch (ScmException* e) {
      how = e->ErrorCode() == kScmErrBadPassword
                ? "the server had ended its ticket"
                : "the server was not reached: " + Printable(e->ErrorString());
      e->Release();
    }
    WipeText(ticket.secret);
    kept.ForgetTicket(named.server, named.project, user);
    return "logged off: " + shown + " (" + how + ")";
  }
  ScmNotify quiet("corvid", kNotifySilent);
  ScmDadorer project(&quiet, AbsolutePath(LocalProjectFile(ctx)));
  bool had = project.ForgetLogon(user);
  return std::string(had ? "logged off: " : "no log-on was kept: ") + Printable(user) + " on " +
         Printable(project.DadorerFullPath());
}

std::int64_t KeepLogonSeconds() {
  const char* v = std::getenv("CORVID_KEEP_LOGON");
  if (!v || !*v)
    return ScmDadorer::kDefaultKeepLogonSeconds;
  std::string s = v;
  if (s.size() > 6 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    Fail("CORVID_KEEP_LOGON is a number of minutes (0: keep no log-on), not " + s);
  return std::stoll(s) * 60;
}

// --allow-folder: folders outside the project's working folder that the user
// lets this run (and later ones: the answer is kept) write working files in.
void Session::AllowFolders() {
  for (const std::string& dir : m_ctx.args.Values("allow-folder"))
    m_project->AllowWritingIn(AbsoluteFolder(dir));
}

Session::~Session() = default;

ScmFile* Session::FileForPath(const std::string& path) {
  std::string full = AbsolutePath(path);
  // The subproject of the file's folder first: only its files are read. A
  // file kept in a folder of its own elsewhere is found by the whole walk.
  if (ScmSubproject* sp = m_project->FindSubprojectByWorkingDir(
          AbsoluteFolder(fs::path(full).parent_path().string())))
    if (ScmFile* f = sp->FindFile(full, 0); f && !f->IsRemoved())
      return f;
  if (ScmFile* f = Root()->FindFile(full, 1); f && !f->IsRemoved())
    return f;
  Fail(path + " is not a file of the project");
}

ScmSubproject* Session::SubprojectForFolder(const std::string& folder, bool create) {
  std::string dir = AbsoluteFolder(folder);
  if (ScmSubproject* sp = m_project->FindSubprojectByWorkingDir(dir))
    return sp;
  fs::path rootDir = fs::path(Root()->WorkingDir()).lexically_normal();
  fs::path rel = fs::path(dir).lexically_normal().lexically_relative(rootDir);
  if (IsOutside(rel) || rel == ".") {
    if (!create)
      return nullptr;
    Fail(folder + " is outside the project's working folder " + Root()->WorkingDir());
  }
  if (!create)
    return nullptr;
  fs::path p = fs::path(AbsolutePath(folder));
  ScmSubproject* parent = SubprojectForFolder(p.parent_path().string(), true);
  return m_project->AddSubproject(&m_quiet, m_user, parent, p.filename().string(), dir, 1, "", "",
                                  0, "");
}

void CollectFiles(ScmSubproject* sp, std::vector<ScmFile*>& out) {
  for (ScmFile* f : sp->Files())
    if (!f->IsRemoved())
      out.push_back(f);
  for (ScmSubproject* c : sp->Children())
    CollectFiles(c, out);
}

std::vector<ScmSubproject*> Session::SubprojectsFor(const std::vector<std::string>& paths) {
  std::vector<ScmSubproject*> out;
  if (paths.empty())
    out.push_back(Root());
  for (const std::string& p : paths) {
    ScmSubproject* sp = SubprojectForFolder(p, false);
    if (!sp)
      Fail(p + " is not the working folder of a subproject");
    out.push_back(sp);
  }
  return out;
}

std::vector<ScmFile*> Session::FilesFor(const std::vector<std::string>& paths) {
  std::vector<ScmFile*> out;
  m_project->ReadTogether([&] { CollectFilesFor(paths, out); });
  return out;
}

void Session::CollectFilesFor(const std::vector<std::string>& paths, std::vector<ScmFile*>& out) {
  if (paths.empty()) {
    CollectFiles(Root(), out);
    return;
  }
  for (const std::string& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      ScmSubproject* sp = SubprojectForFolder(p, false);
      if (!sp)
        Fail(p + " is not the working folder of a subproject");
      CollectFiles(sp, out);
    } else {
      out.push_back(FileForPath(p));
    }
  }
}

bool Session::IsProjectStorage(const std::string& path) const {
  std::string full = AbsolutePath(path);
  if (m_server)
    return false;
  // Worked out once: status asks for every file of every working folder.
  if (m_projectFile.empty()) {
    m_projectFile = AbsolutePath(m_project->DadorerFullPath());
    m_vault = AbsolutePath(m_project->VaultPath());
  }
  if (full == m_projectFile || full.rfind(m_projectFile + "-", 0) == 0)  // journal, wal
    return true;
  return full == m_vault ||
         full.rfind(m_vault + static_cast<char>(fs::path::preferred_separator), 0) == 0;
}

}  // namespace corvid
