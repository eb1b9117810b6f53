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
#include "SystemText.h"
#include "store/KeptLogon.h"
#include "text/Text.h"
#include "workspace/WorkspaceRecord.h"

namespace corvid {

namespace {

// What a ticket is kept for: the server's address and the key pinned for
// it, so that a ticket only ever goes to the server that issued it.
std::string TicketServer(const std::string& address, const std::string& fingerprint) {
  return address + " " + fingerprint;
}

// What a working folder's ".corvid" file says: which project it belongs to
// (written by create, so that runs in the working folder need no options).
struct Pointer {
  std::string project, server;
  std::string file;  // the .corvid file that said so (empty: the options did)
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
    Fail(TextOf(file) + " names no project");
  p.file = TextOf(file);
  return p;
}

using dadorer::text::IsSeparator;

bool SameChar(char a, char b) {
#ifdef _WIN32
  // Paths compare without regard to case, as Windows does (ASCII letters;
  // the system folds the rest itself where it matters).
  if (IsSeparator(a) && IsSeparator(b))
    return true;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
#else
  return a == b;
#endif
}

// The part of `path` below `folder` (both full and normal), or nothing
// when it is not below it; "" when it is the folder itself. Compared as
// texts, so that a network path (\\server\share\...) keeps its form.
std::optional<std::string> PartBelow(const std::string& path, std::string folder) {
  while (!folder.empty() && IsSeparator(folder.back()))
    folder.pop_back();
  if (path.size() < folder.size())
    return std::nullopt;
  for (std::size_t i = 0; i < folder.size(); ++i)
    if (!SameChar(path[i], folder[i]))
      return std::nullopt;
  std::size_t at = folder.size();
  if (at == path.size())
    return std::string();
  if (!IsSeparator(path[at]))
    return std::nullopt;
  while (at < path.size() && IsSeparator(path[at]))
    ++at;
  return path.substr(at);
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
  const std::string folder = AbsolutePath(TextOf(file.parent_path()));
  for (const std::string& safe : SafeFolders(ctx)) {
    if (safe == "*")
      return true;
    if (PartBelow(folder, AbsolutePath(safe)))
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
  Refuse(TextOf(file) + " belongs to another user (" + *owner +
         "); corvid follows it only when its folder is named safe: --safe-folder " +
         AbsolutePath(TextOf(file.parent_path())) + " (or CORVID_SAFE_FOLDERS)");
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
        if (!dadorer::text::IsAbsolutePath(p.project))
          p.project = AbsolutePath(TextOf(dir / PathOf(p.project)));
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
    // The brackets keep the colons of an IPv6 address apart from the one before the port: in
    // "[::1]:8080" the bracket closes at index 4, giving host "::1" and port "8080". The size test
    // must come before the look at the character after the bracket.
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
  // The order matters: std::stoul runs only on one to five digits, so it can neither throw nor
  // overflow. "70000" gets that far and then fails the range test.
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

std::unique_ptr<ServerTrust> TrustForRun(const Context& ctx, const std::string& namedBy) {
  return std::make_unique<ServerTrust>(KnownServers::DefaultFile(), ctx.args.Value("trust"),
                                       namedBy, ctx.err);
}

ScmServerConnection TrustedRecord(const Context& ctx, const ServerTrust& trust,
                                  const std::string& address) {
  ScmServerConnection record = trust.Record(ParseServerAddress(address));
  if (ctx.args.Has("allow-unauthenticated"))
    record.SetAllowUnauthenticated(true);
  return record;
}

std::string UserName(const Context& ctx) {
  if (auto u = ctx.args.Value("user"))
    return *u;
  for (const char* var : {"CORVID_USER", "USER", "USERNAME", "LOGNAME"})
    if (auto v = EnvText(var))
      return *v;
  Fail("give the user name with --user NAME (or set CORVID_USER)");
}

// The project named by the options and the environment, else by the
// working folder.
Pointer NamedProject(const Context& ctx) {
  Pointer p;
  if (auto v = ctx.args.Value("server"))
    p.server = *v;
  else if (auto e = EnvText("CORVID_SERVER"))
    p.server = *e;
  if (auto v = ctx.args.Value("project"))
    p.project = *v;
  else if (auto e = EnvText("CORVID_PROJECT"))
    p.project = *e;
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
    if (found && found->server == p.server) {
      found->file.clear();  // the server is the one the user named
      return *found;
    }
    throw UsageError("a server project is named with --project NAME");
  }
  return p;
}

std::optional<std::string> ServerAddress(const Context& ctx) {
  if (auto s = ctx.args.Value("server"))
    return s;
  return EnvText("CORVID_SERVER");
}

void WritePointer(const std::string& workingDir, const std::string& project,
                  const std::string& server) {
  fs::path file = PathOf(workingDir) / kPointerFile;
  std::error_code ec;
  if (fs::exists(file, ec))
    return;  // another project's folder keeps its own
  std::ofstream o(file, std::ios::binary);
  if (!server.empty())
    o << "server=" << server << "\n";
  o << "project=" << project << "\n";
}

std::string AbsolutePath(const std::string& path) {
#ifdef _WIN32
  // The system's own rule (drives, the current folder of each drive, "."
  // and ".." steps, either separator), which keeps \\server\share\ paths
  // as they are.
  fs::path given = PathOf(path);
  DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  DWORD got = n ? GetFullPathNameW(given.c_str(), n, full.data(), nullptr) : 0;
  if (path.empty() || got == 0 || got >= n)
    Fail("cannot resolve the path " + path);
  full.resize(got);
  std::string s = TextOf(fs::path(full));
  std::size_t keep = s.size() >= 3 && s[1] == ':' ? 3 : 1;  // C:\ stays a root
#else
  // A full path without empty, "." or ".." steps is its own normal form: most
  // paths asked for are the project's own, and a large status asks for
  // thousands.
  if (path.size() > 1 && path.front() == '/' && path.back() != '/') {
    bool plain = true;
    for (std::size_t at = 1, end; plain && at <= path.size(); at = end + 1) {
      end = std::min(path.find('/', at), path.size());
      std::string_view step(path.data() + at, end - at);
      plain = !step.empty() && step != "." && step != "..";
    }
    if (plain)
      return path;
  }
  std::error_code ec;
  fs::path p = fs::absolute(PathOf(path), ec);
  if (ec)
    Fail("cannot resolve the path " + path);
  std::string s = TextOf(p.lexically_normal());
  std::size_t keep = 1;
#endif
  while (s.size() > keep && IsSeparator(s.back()))
    s.pop_back();
  return s;
}

std::string ShownPath(const std::string& path) {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec)
    return Printable(path);
  // A full path is taken as it is: the system's full-path rule would turn a
  // file named like a device (aux.pas) into the device.
  std::optional<std::string> rel = PartBelow(
      dadorer::text::IsAbsolutePath(path) ? path : AbsolutePath(path), AbsolutePath(TextOf(cwd)));
  if (!rel || rel->empty())
    return Printable(path);
  return Printable(*rel);
}

std::string ShownFile(const ScmFile* file) {
  return ShownPath(file->WorkingFilePath());
}

std::string AbsoluteFolder(const std::string& path) {
  std::string s = AbsolutePath(path);
  // A root already ends in a separator and must not get a second one.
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
  if (!fs::is_regular_file(PathOf(file), ec))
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
    m_trust = TrustForRun(ctx, named.file);
    ScmServerConnection address = TrustedRecord(ctx, *m_trust, *server);
    std::int64_t keep = KeepLogonSeconds();
    // A ticket is only ever issued and used over an encrypted connection.
    if (keep > 0)
      address.SetRequireEncryption(true);
    ScmServerDadorer sd(*name, *name + ".cvp", address);
    // The ticket kept for this very server (its address and the key pinned
    // for it), project and user: it proves itself to the server that issued
    // it, once that server has proved its key, and is never sent.
    dadorer::logon::KeptLogons kept(dadorer::workspace::RecordFolder());
    ScmServerTicket ticket;
    const std::string pinned = address.ServerKeyFingerprint();
    if (keep > 0 && !pinned.empty() &&
        kept.FindTicket(TicketServer(*server, pinned), *name, user, ticket.id, ticket.secret)) {
      try {
        m_project = std::make_unique<ScmDadorer>(&m_quiet, sd, user, ticket);
      } catch (ScmException* e) {
        // Ended by the server (expired, revoked, a new password): forgotten
        // here too; anything else, and the password log-on says what.
        if (e->ErrorCode() == kScmErrBadPassword)
          kept.ForgetTicket(TicketServer(*server, pinned), *name, user);
        e->Release();
      }
      WipePassword(ticket.secret);
    }
    if (!m_project) {
      WipedPassword password(ObtainPassword(passwordFile, "CORVID_PASSWORD",
                                            "Password for " + user + " on " + *name + ": ", false));
      m_project = std::make_unique<ScmDadorer>(&m_quiet, sd, user, password.Value());
      // The key the server proved now is pinned: the ticket is kept for it.
      const std::string proved =
          m_trust->Record(ParseServerAddress(*server)).ServerKeyFingerprint();
      if (keep > 0 && !proved.empty() && m_project->UseSecurity() &&
          m_project->IssueServerTicket(keep, ticket)) {
        kept.KeepTicket(TicketServer(*server, proved), *name, user, ticket.id, ticket.secret,
                        ticket.expires);
        WipePassword(ticket.secret);
      }
    }
    m_user = m_project->CurrentUser();
    m_user->WipePassword();
    m_server = true;
    AllowFolders();
    return;
  }
  std::string file = LocalProjectFile(ctx);
  m_project = std::make_unique<ScmDadorer>(&m_quiet, AbsolutePath(file));
  if (m_project->UseSecurity()) {
    // A log-on kept from an earlier run spares the password (and its slow
    // check); none kept, expired or void: the password, then keep it.
    std::int64_t keep = KeepLogonSeconds();
    if (keep > 0)
      m_user = m_project->LoginKept(&m_quiet, user);
    if (!m_user) {
      WipedPassword password(
          ObtainPassword(passwordFile, "CORVID_PASSWORD",
                         "Password for " + user + " on " + m_project->EntityName() + ": ", false));
      m_user = m_project->Login(&m_quiet, user, password.Value());
      if (keep > 0)
        m_project->KeepLogon(keep);
      m_user->WipePassword();
    }
  } else {
    m_user = m_project->Login(&m_quiet, user, std::string());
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
    std::unique_ptr<ServerTrust> trust = TrustForRun(ctx, named.file);
    ScmServerConnection address = TrustedRecord(ctx, *trust, named.server);
    address.SetRequireEncryption(true);
    const std::string server = TicketServer(named.server, address.ServerKeyFingerprint());
    if (address.ServerKeyFingerprint().empty() ||
        !kept.FindTicket(server, named.project, user, ticket.id, ticket.secret))
      return "no log-on was kept: " + shown;
    std::string how = "the server ended its ticket";
    try {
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
    WipePassword(ticket.secret);
    kept.ForgetTicket(server, named.project, user);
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
  std::optional<std::string> rel = PartBelow(AbsolutePath(dir), AbsolutePath(Root()->WorkingDir()));
  if (!rel || rel->empty()) {
    if (!create)
      return nullptr;
    Fail(folder + " is outside the project's working folder " + Root()->WorkingDir());
  }
  if (!create)
    return nullptr;
  fs::path p = PathOf(AbsolutePath(folder));
  ScmSubproject* parent = SubprojectForFolder(TextOf(p.parent_path()), true);
  return m_project->AddSubproject(&m_quiet, m_user, parent, TextOf(p.filename()), dir, 1, "", "", 0,
                                  "");
}

// Appends without clearing `out`, a subproject's own files before those of its children.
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
    // Looking up never creates, so a mistyped folder is an error and not a new subproject.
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
    if (fs::is_directory(PathOf(p), ec)) {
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
