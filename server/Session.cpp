#include "Session.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include <sqlite3.h>

#include "Network.h"
#include "Server.h"
#include "dadorer/ScmException.h"
#include "text/Text.h"
#include "remote/Channel.h"
#include "remote/Crypto.h"
#include "remote/Records.h"
#include "remote/HistoryRecords.h"
#include "store/LocalRepository.h"
#include "store/Password.h"
#include "text/SafeNames.h"

namespace corvid::server {
namespace fs = std::filesystem;
using namespace dadorer;
using namespace dadorer::remote;

namespace {

// User names compare as the engine compares them.
bool SameName(const std::string& a, const std::string& b) {
  return dadorer::text::EqualsNoCase(a, b);
}

// The reply is the refused status, the code as 32 bits, then the text.
std::string Refused(int code, const std::string& text) {
  Writer w;
  w.U8(kStatusRefused).U32(static_cast<std::uint32_t>(code)).Str(text);
  return w.Take();
}

// Drops an open set after a failure; the failure is what the client hears.
void AbandonQuietly(Repository& repo) {
  try {
    repo.AbandonChangeSet();
  } catch (ScmException* e) {
    e->Release();
  }
}

// The results follow the status directly, so an operation with nothing to return answers with the
// status alone.
std::string Ok(const Writer& results) {
  Writer w;
  w.U8(kStatusOk).Raw(results.Data());
  return w.Take();
}

// A refusal whose full text is for the log only; the client gets `shown`.
struct Concealed {
  // The code reaches the client unchanged; only the text differs between client and log.
  int code;
  std::string shown, logged;
};

// Runs an engine call, turning its ScmException into a refusal.
template <class F>
std::string Engine(std::string& refusal, F&& f) {
  // On success `refusal` stays untouched, so the caller can tell from it whether there is
  // something to log. Exceptions of other types, std::bad_alloc among them, pass through to the
  // caller.
  try {
    return f();
  } catch (ScmException* e) {
    // Code and text are copied out before Release, because the exception object may be gone after
    // it.
    int code = e->ErrorCode();
    refusal = e->ErrorString();
    e->Release();
    return Refused(code, refusal);
  } catch (const Refusal& r) {
    refusal = r.what();
    return Refused(kScmErrInvalidArgument, refusal);
  } catch (const Concealed& c) {
    refusal = c.logged;
    return Refused(c.code, c.shown);
  }
}

// Working folders are the clients' paths, and clients run on Windows; a
// server on another system would refuse "C:\Work\" as not being a full
// path. So on such a server a Windows path is carried into the engine as
// "/C:\Work/" (still a full path there, compared and stored as one text)
// and given back to clients as "C:\Work\". Paths the server's own system
// calls full pass unchanged.
#ifdef _WIN32
void ToEngine(std::string&) {}
void FromEngine(std::string&) {}
#else
bool IsWindowsFullPath(const std::string& p) {
  // A drive letter with a colon is enough, so "C:" alone counts, as does anything that begins with
  // two backslashes. The cast matters: std::isalpha is undefined for negative char values, which
  // bytes above 127 can be.
  return (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') ||
         (p.size() >= 2 && p[0] == '\\' && p[1] == '\\');
}
void ToEngine(std::string& p) {
  // Trimming works on a copy, so a path that turns out not to be a Windows path keeps its blanks
  // exactly as sent.
  std::string t = p;
  while (!t.empty() && t.front() == ' ')
    t.erase(0, 1);
  while (!t.empty() && t.back() == ' ')
    t.pop_back();
  if (!IsWindowsFullPath(t))
    return;
  // Dropping trailing separators gives "C:\Work" and "C:\Work\" the same stored form, "/C:\Work/".
  // The loop stops at two characters, so "C:\" shrinks to "C:" and is stored as "/C:/".
  while (t.size() > 2 && (t.back() == '\\' || t.back() == '/'))
    t.pop_back();
  p = "/" + t + "/";
}
void FromEngine(std::string& p) {
  // Only the shape that ToEngine builds is undone. "/home/work/" also starts and ends with a
  // slash, but its inner part "home/work" is no Windows path, so it is returned as it is.
  if (p.size() < 3 || p.front() != '/' || p.back() != '/')
    return;
  std::string inner = p.substr(1, p.size() - 2);
  if (!IsWindowsFullPath(inner))
    return;
  // The client gets one trailing backslash even if it sent none: "/C:\Work/" becomes "C:\Work\",
  // and "/C:/" becomes "C:\".
  p = inner + "\\";
}
#endif
void ToEngine(ProjectRecord& r) {
  ToEngine(r.defaultWorkingDir);
}
void FromEngine(ProjectRecord& r) {
  FromEngine(r.defaultWorkingDir);
}
void ToEngine(SubprojectRecord& r) {
  ToEngine(r.workingDir);
}
void FromEngine(SubprojectRecord& r) {
  FromEngine(r.workingDir);
}
void ToEngine(FileRecord& r) {
  if (!r.workFolder.empty())
    ToEngine(r.workFolder);
}
void FromEngine(FileRecord& r) {
  FromEngine(r.workFolder);
}
void FromEngine(CheckInResult& r) {
  FromEngine(r.file);
}
// Takes its argument by value so that a repository result can be passed straight in. T needs a
// FromEngine overload; records without one are written to replies without Out.
template <class T>
T Out(T value) {
  FromEngine(value);
  return value;
}
// Chosen over the template above for lists, and converts each element in place.
template <class T>
std::vector<T> Out(std::vector<T> list) {
  for (auto& v : list)
    FromEngine(v);
  return list;
}

}  // namespace

// The engine of a hosted project keeps a user record of its own; on the
// server nobody logs on with its password (the catalog's verifier decides),
// so it gets none, and no hash is computed for it.
const std::string& HostedUserPassword() {
  return password::kNoLocalPassword;
}

HostedProject CreateHostedProject(Catalog& catalog, const std::string& name,
                                  const std::string& fileName, ProjectRecord project,
                                  const std::string& userName, const ScramVerifier& v,
                                  const std::string& creator) {
  if (userName.empty())
    throw Refusal("The first user needs a name.");
  catalog.CheckNewName(name);
  if (std::string why = workspace::WhyNotAFileName(fileName); !fileName.empty() && !why.empty())
    throw Refusal("The project file name \"" + workspace::ShownName(fileName) +
                  "\" cannot be used: " + why + ".");
  fs::path folder = catalog.NewProjectFolder();
  try {
    project.name = name;
    std::string description = project.description;
    ToEngine(project);
    fs::path file = folder / "project.cvp";
    std::string stored = userName;
    {
      auto repo = CreateLocalRepository(file.string(), project, userName, HostedUserPassword());
      for (auto& u : repo->ReadUsers())
        if (SameName(u.name, userName))
          stored = u.name;
    }
    return catalog.CommitProject(name, fileName, project.encrypt, description, creator, file,
                                 stored, v);
  } catch (...) {
    // Nothing half-made stays: the record was never written.
    std::error_code ec;
    fs::remove_all(folder, ec);
    throw;
  }
}

// The record goes first, so once the folder starts to disappear the catalog no longer names the
// project. If the folder cannot be removed, the exception says so, but the record stays gone. The
// parent of the path is the project's own folder, since CreateHostedProject puts the project file
// directly in it.
void RemoveHostedProject(Catalog& catalog, const HostedProject& project) {
  catalog.RemoveProject(project.id);
  std::error_code ec;
  fs::remove_all(project.path.parent_path(), ec);
  if (ec)
    throw std::runtime_error("the record of \"" + project.name +
                             "\" is gone, but its folder could not be removed: " + ec.message());
}

namespace {
// A user the server does not know reads the same as a wrong password, so that
// nobody learns from it which names are members; both say how a newcomer
// gets in, which the project's own users cannot do for themselves.
std::string HowMembersAreAdded(const std::string& project) {
  return "\nNew to project \"" + project +
         "\"? Its members are added by its administrator, on the server with: corvid-server admin "
         "add-user \"" +
         project +
         "\" NAME (or by one of the project's administrators with: corvid users add NAME).";
}

Session::LogOnRefused HeldBack(std::chrono::milliseconds wait) {
  // Rounds up, so that a short wait is not shown as 0 seconds: 1 ms gives 1, 1000 ms gives 1 and
  // 1001 ms gives 2.
  long seconds = static_cast<long>((wait.count() + 999) / 1000);
  return Session::LogOnRefused{static_cast<std::uint16_t>(ErrorCode::Busy),
                               "Too many failed log ons; try again in " + std::to_string(seconds) +
                                   (seconds == 1 ? " second." : " seconds."),
                               "log on held back after failed log ons"};
}
}  // namespace

struct Session::Pending {
  HostedProject project;
  std::string account;  // for the throttle: the project and the name asked for
  std::shared_ptr<ProjectEngine> engine;
  std::optional<UserRecord> user;
  bool security = true;
  bool realVerifier = false;
  std::string requestedName;
  std::string ticket;  // the ticket this log on proves, if any
  std::unique_ptr<ScramServer> scram;
};

std::string Session::StartLogOn(const std::string& body) {
  Reader r(body);
  std::string projectName = r.Str(4096);
  std::string clientFirst = r.Str(4096);
  r.End();
  auto project = catalog_.FindProject(projectName);
  if (!project)
    throw LogOnRefused{static_cast<std::uint16_t>(ErrorCode::NoProject),
                       "The server has no project named \"" + projectName + "\".",
                       "log on to unknown project \"" + projectName + "\""};
  if ((project->encrypt || options_.requireEncryption) && !encrypted_)
    throw LogOnRefused{static_cast<std::uint16_t>(ErrorCode::EncryptionRequired),
                       "Project \"" + project->name + "\" requires encrypted transmissions.",
                       "clear log on to an encrypted project"};
  auto p = std::make_shared<Pending>();
  p->project = *project;
  p->scram = std::make_unique<ScramServer>(binding_);
  if (!p->scram->ReadClientFirst(clientFirst, p->requestedName))
    throw LogOnRefused{static_cast<std::uint16_t>(ErrorCode::Protocol),
                       "The log on message is malformed.", "malformed log on"};
  p->account = std::to_string(project->id) + ":" + text::FoldKey(p->requestedName);
  auto wait = context_.throttle.Wait(address_, p->account);
  if (wait.count() > 0)
    throw HeldBack(wait);
  try {
    p->engine = context_.engines.Get(*project);
    p->engine->Read([&](Repository& repo) {
      p->security = repo.ReadProject().useSecurity;
      for (auto& u : repo.ReadUsers())
        if (SameName(u.name, p->requestedName))
          p->user = u;
      return 0;
    });
  } catch (const Refusal& r) {
    throw LogOnRefused{static_cast<std::uint16_t>(ErrorCode::Busy), r.what(),
                       std::string("project not opened: ") + r.what()};
  } catch (ScmException* e) {
    // The engine's text names the server's folders: it goes to the log only.
    std::string text = e->ErrorString();
    e->Release();
    throw LogOnRefused{
        static_cast<std::uint16_t>(ErrorCode::Busy),
        "Project \"" + project->name + "\" cannot be opened on the server; its log says why.",
        "project cannot be opened: " + text};
  }
  std::optional<ScramVerifier> v;
  if (!useTicket_.empty()) {
    // A ticket proves its own secret, for its own project and user only.
    p->ticket = std::move(useTicket_);
    useTicket_.clear();
    auto t = catalog_.FindTicket(p->ticket);
    if (t && p->user && t->project == project->id && SameName(t->user, p->user->name))
      v = t->verifier;
  } else if (p->user) {
    v = catalog_.FindVerifier(project->id, p->user->name);
  }
  p->realVerifier = v.has_value();
  std::string serverFirst =
      p->scram->ServerFirst(v ? *v : catalog_.DecoyVerifier(project->name, p->requestedName));
  pending_ = p;
  Writer w;
  w.Str(serverFirst);
  return w.Take();
}

bool Session::PendingSecurity() const {
  return !pending_ || pending_->security;
}

bool Session::PendingEncryption() const {
  return options_.requireEncryption || (pending_ && pending_->project.encrypt);
}

std::string Session::FinishLogOn(const std::string& body) {
  auto p = std::move(pending_);
  if (!p)
    throw LogOnRefused{static_cast<std::uint16_t>(ErrorCode::Protocol), "Log on out of order.",
                       "log on out of order"};
  Reader r(body);
  std::string clientFinal = r.Str(4096);
  r.End();
  std::string serverFinal;
  bool proofOk = false;
  // The proof is checked under the throttle, and a failure counted at
  // once, so parallel guesses cannot slip in before the count.
  auto verdict = context_.throttle.Attempt(address_, p->account, [&] {
    proofOk = p->scram->ReadClientFinal(clientFinal, serverFinal) && p->realVerifier;
    return p->user && (!p->security || proofOk);
  });
  if (!verdict.heard)
    throw HeldBack(verdict.wait);
  std::string who = "user \"" + p->requestedName + "\" on project \"" + p->project.name + "\"";
  if (!p->user) {
    if (!p->security)
      throw LogOnRefused{static_cast<std::uint16_t>(ErrorCode::NotMember),
                         p->requestedName + " is not a member of project " + p->project.name + "." +
                             HowMembersAreAdded(p->project.name),
                         "log on refused for " + who + ": not a member"};
    throw LogOnRefused{
        static_cast<std::uint16_t>(ErrorCode::LogOnRefused),
        "Log on refused: unknown user or wrong password." + HowMembersAreAdded(p->project.name),
        "log on refused for " + who};
  }
  if (p->security && !proofOk)
    throw LogOnRefused{
        static_cast<std::uint16_t>(ErrorCode::LogOnRefused),
        "Log on refused: unknown user or wrong password." + HowMembersAreAdded(p->project.name),
        "log on refused for " + who};
  if (!proofOk)
    serverFinal.clear();
  project_ = p->project;
  ticket_ = p->ticket;
  engine_ = std::move(p->engine);
  actor_.userId = p->user->id;
  actor_.name = p->user->name;
  Writer w;
  w.Str(serverFinal).Str(actor_.name).Bool(p->security);
  return w.Take();
}

std::string Session::Handle(const std::string& body, std::string& opName, std::string& refusal) {
  Reader r(body);
  std::uint16_t op = r.U16();
  opName = OpName(op);
  std::string args(r.Raw(r.Left()));
  if (!LoggedOn() && op != static_cast<std::uint16_t>(Op::ListProjects) &&
      op != static_cast<std::uint16_t>(Op::CreateProject) &&
      op != static_cast<std::uint16_t>(Op::ProjectInfo) &&
      op != static_cast<std::uint16_t>(Op::UseTicket)) {
    refusal = "request before log on";
    return Refused(kScmErrAccessDenied, "Log on to a project first.");
  }
  try {
    return Engine(refusal, [&] { return Dispatch(op, args); });
  } catch (const std::bad_alloc&) {
    refusal = "out of memory";
    return Refused(kScmErrGeneral, "The server ran out of memory.");
  }
}

std::string Session::RelativeFolder(const std::string& folder) const {
  // Clients see where a project lies under the root, not the server's
  // own folders.
  std::string root = catalog_.Root().string();
  std::string f = folder;
  // With the root "/srv/corvid", the folder "/srv/corvid/p1" becomes "/p1" here and "p1" after the
  // loop. A folder shorter than the root simply compares unequal.
  if (f.compare(0, root.size(), root) == 0)
    f = f.substr(root.size());
  while (!f.empty() && (f.front() == '/' || f.front() == '\\'))
    f.erase(0, 1);
  return f;
}

std::string Session::ListProjects() {
  // From the catalog alone: a listing opens no project.
  Writer w;
  auto projects = catalog_.Projects();
  // The count goes first, so the reader knows how many groups of name, file name and description
  // follow.
  w.U32(static_cast<std::uint32_t>(projects.size()));
  for (const auto& p : projects)
    w.Str(p.name).Str(p.fileName).Str(p.description);
  return Ok(w);
}

std::string Session::CreateProject(const std::string& body) {
  Reader r(body);
  std::string name = r.Str(4096), fileName = r.Str(4096);
  ProjectRecord project;
  Get(r, project);
  std::string userName = r.Str(4096);
  ScramVerifier v;
  Get(r, v);
  r.End();
  if (!options_.allowRemoteCreate)
    return Refused(kScmErrAccessDenied,
                   "This server does not allow creating projects from a client.");
  if ((project.encrypt || options_.requireEncryption) && !encrypted_)
    return Refused(kScmErrAccessDenied,
                   "An encrypted project must be created over an encrypted connection.");
  if (catalog_.ProjectsCreatedBy(address_) >= options_.createPerAddress)
    return Refused(kScmErrAccessDenied,
                   "Clients at this address have created as many projects as the server allows.");
  if (catalog_.ProjectsCreatedIn(NetworkOf(address_)) >= options_.createPerAddress)
    return Refused(kScmErrAccessDenied,
                   "Clients on this network have created as many projects as the server allows.");
  if (!context_.creates.Take(address_))
    return Refused(kScmErrBusy, "Too many projects created just now; try again later.");
  const char* kFull = "The server could not create the project: its disk is full.";
  const char* kSeeLog = "The server could not create the project; its log says why.";
  try {
    CreateHostedProject(catalog_, name, fileName, project, userName, v, address_);
  } catch (ScmException* e) {
    // Before log on the engine's own text (which may name the server's
    // folders) goes to the log only.
    int code = e->ErrorCode();
    std::string text = e->ErrorString();
    bool full = (e->Detail() & 0xFF) == SQLITE_FULL;
    e->Release();
    bool plain = (code == kScmErrInvalidArgument || code == kScmErrDuplicate) &&
                 text.find(catalog_.Root().string()) == std::string::npos;
    throw Concealed{code, plain ? text : full ? kFull : kSeeLog, text};
  } catch (const std::system_error& e) {
    // The project's folder could not be made: refused, saying so, with the
    // connection kept (the client cannot tell a dropped connection from a
    // creation that may have happened).
    bool full = e.code() == std::errc::no_space_on_device;
    throw Concealed{kScmErrIo, full ? kFull : kSeeLog, e.what()};
  }
  return Ok(Writer());
}

namespace {
bool IsRead(Op op) {
  switch (op) {
    case Op::Folders:
    case Op::ReadProject:
    case Op::ReadUsers:
    case Op::ReadSubprojects:
    case Op::ReadSubproject:
    case Op::ReadFiles:
    case Op::ReadFile:
    case Op::ReadRevisions:
    case Op::ReadRevisionContent:
    case Op::ReadAudit:
    case Op::CurrentSerial:
    case Op::ChangesSince:
    case Op::ReadHistory:
    case Op::ReadSets:
    case Op::ReadSet:
    case Op::SetAsOf:
    case Op::ReadState:
    case Op::ReadLabels:
    case Op::ReadLabelState:
    case Op::ReadTipRevisions:
      return true;
    default:
      return false;
  }
}

bool IsHistoryOp(Op op) {
  switch (op) {
    case Op::ReadHistory:
    case Op::ReadSets:
    case Op::ReadSet:
    case Op::SetAsOf:
    case Op::ReadState:
    case Op::AddLabel:
    case Op::RemoveLabel:
    case Op::ReadLabels:
    case Op::ReadLabelState:
      return true;
    default:
      return false;
  }
}
}  // namespace

// Whatever is neither a listing nor a creation is treated as ProjectInfo, so callers may pass only
// those three operations.
std::string Session::BeforeLogOn(std::uint16_t code, const std::string& args) {
  Reader r(args);
  Writer w;
  auto op = static_cast<Op>(code);
  if (op == Op::ListProjects) {
    r.End();
    return ListProjects();
  }
  if (op == Op::CreateProject)
    return CreateProject(args);
  std::string name = r.Str(4096);
  r.End();
  auto project = catalog_.FindProject(name);
  if (!project)
    return Refused(kScmErrNotFound, "The server has no project named \"" + name + "\".");
  // The same condition as in StartLogOn, so a client can learn beforehand whether its log on must
  // be encrypted.
  w.Bool(project->encrypt || options_.requireEncryption);
  return Ok(w);
}

std::string Session::Dispatch(std::uint16_t code, std::string& args) {
  auto op = static_cast<Op>(code);
  // These need no project: they never wait for one, even on a connection
  // that is logged on.
  if (op == Op::ListProjects || op == Op::CreateProject || op == Op::ProjectInfo)
    return BeforeLogOn(code, args);
  if (op == Op::UseTicket || op == Op::IssueTicket || op == Op::RevokeTicket)
    return Tickets(code, args);
  if (IsHistoryOp(op) && version_ < kHistoryProtocolVersion)
    throw ProtocolError("a history operation on a connection of protocol version " +
                        std::to_string(version_));
  if (op == Op::ReadTipRevisions && version_ < kTipsProtocolVersion)
    throw ProtocolError("a read of tip revisions on a connection of protocol version " +
                        std::to_string(version_));
  if (IsRead(op))
    return engine_->Read([&](Repository& repo) { return Run(repo, code, args); });
  if (op == Op::ApplyChangeSet) {
    if (version_ < 2)
      throw ProtocolError("a change set on a connection of protocol version 1");
    return InMemorySet(args, false);
  }
  if (op == Op::CommitSet || op == Op::SetLanded) {
    if (version_ < 3)
      throw ProtocolError("a named change set on a connection of protocol version " +
                          std::to_string(version_));
    if (op == Op::CommitSet)
      return InMemorySet(args, true);
    Reader r(args);
    std::string id = r.Str(64);
    r.End();
    Writer w;
    w.Bool(engine_->Read([&](Repository& repo) { return repo.ChangeSetLanded(id); }));
    return Ok(w);
  }
  // A large revision is stored as a set of one change, so other members'
  // reads go on while it is hashed, compressed and written; only its commit
  // keeps them waiting.
  if ((op == Op::AddFile || op == Op::CheckIn) && args.size() > kPartBody)
    return engine_->WriteBesideReads([&](Repository& repo, const ProjectEngine::AloneFn& alone) {
      repo.BeginChangeSet();
      try {
        std::string out = Run(repo, code, args);
        repo.FlushChangeSet();
        alone([&] { repo.CommitChangeSet(); });
        return out;
      } catch (...) {
        AbandonQuietly(repo);
        throw;
      }
    });
  return engine_->Write([&](Repository& repo) { return Run(repo, code, args); });
}

// The longest a ticket is taken, whatever the client asks: a week.
constexpr std::int64_t kMaxTicketSeconds = 7 * 24 * 3600;

std::string Session::Tickets(std::uint16_t code, const std::string& args) {
  Reader r(args);
  Writer w;
  auto op = static_cast<Op>(code);
  // A ticket's verifier in the clear, beside a recorded exchange, would
  // let a listener log on: tickets go over encrypted connections only.
  if (!encrypted_)
    return Refused(kScmErrAccessDenied, "Tickets are used on encrypted connections only.");
  if (op == Op::UseTicket) {
    std::string id = r.Str(64);
    r.End();
    if (LoggedOn())
      return Refused(kScmErrInvalidArgument, "This connection is logged on already.");
    w.Bool(catalog_.FindTicket(id).has_value());
    useTicket_ = id;
    return Ok(w);
  }
  if (op == Op::IssueTicket) {
    // As a password's verifier is sent, but of one round: a ticket's
    // secret is drawn at random, not chosen.
    ScramVerifier v;
    v.salt = r.Str(64);
    v.iterations = r.U32();
    v.storedKey = r.Str(64);
    v.serverKey = r.Str(64);
    std::int64_t seconds = r.I64();
    r.End();
    if (!ticket_.empty())
      return Refused(kScmErrAccessDenied,
                     "A ticket is issued after a log on with the password, not with a ticket.");
    if (v.salt.size() < 16 || v.salt.size() > 64 || v.storedKey.size() != 32 ||
        v.serverKey.size() != 32 || v.iterations == 0 || v.iterations > kMaxScramIterations)
      return Refused(kScmErrInvalidArgument, "The ticket's verifier is malformed.");
    TicketRecord t;
    t.project = project_.id;
    t.user = actor_.name;
    t.verifier = v;
    t.expires = static_cast<std::int64_t>(std::time(nullptr)) +
                std::clamp<std::int64_t>(seconds, 60, kMaxTicketSeconds);
    std::string raw = RandomBytes(16);
    std::string id = text::HexOf(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    catalog_.AddTicket(id, t);
    w.Str(id).I64(t.expires);
    return Ok(w);
  }
  std::string id = r.Str(64);
  r.End();
  auto t = catalog_.FindTicket(id);
  bool mine = t && t->project == project_.id && SameName(t->user, actor_.name);
  if (mine)
    catalog_.RemoveTicket(id);
  w.Bool(mine);
  return Ok(w);
}

namespace {
bool JoinsChangeSets(Op op) {
  return op == Op::AddFile || op == Op::CheckIn || op == Op::Lock || op == Op::Unlock ||
         op == Op::RemoveFile;
}
}  // namespace

namespace {
// The longest arguments of one change: a revision and its other fields.
constexpr std::uint64_t kMaxChangeArgs = kMaxRevisionBytes + (1u << 20);

std::string MegabytesText(std::uint64_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

// Bytes of memory held for one request's arguments, taken from the server's
// budget for requests in flight; waits a while for room before refusing.
class Held {
 public:
  // A request larger than the whole budget takes all of it: it waits until
  // no other is held, and none comes in beside it.
  Held(FrameBudget& budget, std::uint64_t n)
      : budget_(budget), n_(static_cast<std::size_t>(std::min<std::uint64_t>(n, budget.Cap()))) {
    for (int waited = 0; !budget_.Take(n_); waited += 50) {
      if (waited >= 30000)
        throw Refusal("The server has no room in memory for this request now (it holds at most " +
                      MegabytesText(budget_.Cap()) +
                      " of requests at once, its --request-memory); try again later.");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Held() { budget_.Give(n_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  FrameBudget& budget_;
  std::size_t n_;
};
}  // namespace

namespace {
// Where a revision's content lies in a request's arguments: it is read in
// place, and moved out once the fields after it are read.
struct ContentAt {
  std::size_t offset = 0, size = 0;
};
ContentAt ContentOf(Reader& r, const std::string& args) {
  std::string_view v = r.StrView(static_cast<std::uint32_t>(kMaxRevisionBytes));
  return ContentAt{static_cast<std::size_t>(v.data() - args.data()), v.size()};
}
void TakeContent(std::string& args, const ContentAt& at, NewRevision& rev) {
  rev.content = std::move(args);
  rev.content.erase(0, at.offset);
  rev.content.resize(at.size);
  args.clear();
}
}  // namespace

void Session::CheckSetLength(std::uint32_t changes) const {
  if (changes == 0)
    throw ProtocolError("an empty change set");
  if (changes > options_.maxSetOperations)
    throw Refusal("The server refused the change set whole: it holds " + std::to_string(changes) +
                  " changes, and the server takes at most " +
                  std::to_string(options_.maxSetOperations) +
                  " in one set (its --max-set-operations). None of it was made.");
}

std::string Session::InMemorySet(const std::string& args, bool named) {
  Reader r(args);
  std::string id;
  if (named)
    id = r.Str(64);
  std::uint32_t n = r.U32();
  // Each change takes at least its code and a length.
  if (n > r.Left() / 6)
    throw ProtocolError("a change set longer than its frame");
  CheckSetLength(n);
  std::vector<std::pair<Op, std::string>> ops;
  ops.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    auto op = static_cast<Op>(r.U16());
    ops.emplace_back(op, r.Str());
  }
  r.End();
  std::size_t at = 0;
  return engine_->WriteBesideReads([&](Repository& repo, const ProjectEngine::AloneFn& alone) {
    return RunSet(
        repo, alone, n, [&] { return std::move(ops[at++]); }, [] {}, id);
  });
}

std::string Session::HandleSpooled(SpoolFile& spool, std::string& opName, std::string& refusal) {
  SpoolReader r(spool);
  std::uint16_t op = r.U16();
  opName = OpName(op);
  if (!LoggedOn()) {
    refusal = "request before log on";
    return Refused(kScmErrAccessDenied, "Log on to a project first.");
  }
  try {
    return Engine(refusal, [&]() -> std::string {
      if (op == static_cast<std::uint16_t>(Op::CommitSet) && version_ >= 3) {
        std::string id = r.Str(64);
        std::uint32_t n = r.U32();
        CheckSetLength(n);
        // The whole set is on this disk now; it is read one change at a
        // time while it is applied.
        std::unique_ptr<Held> held;
        return engine_->WriteBesideReads(
            [&](Repository& repo, const ProjectEngine::AloneFn& alone) {
              return RunSet(
                  repo, alone, n,
                  [&] {
                    auto code = static_cast<Op>(r.U16());
                    std::uint32_t len = r.U32();
                    if (len > kMaxChangeArgs || len > r.Left())
                      throw ProtocolError("a change longer than its request");
                    held.reset();
                    held = std::make_unique<Held>(context_.requestMemory, len);
                    return std::make_pair(code, r.Raw(len));
                  },
                  [&] {
                    held.reset();
                    r.End();
                  },
                  id);
            });
      }
      if (r.Left() > kMaxChangeArgs)
        throw ProtocolError("a request longer than any operation takes");
      Held held(context_.requestMemory, r.Left());
      std::string args = r.Raw(r.Left());
      return Dispatch(op, args);
    });
  } catch (const std::bad_alloc&) {
    refusal = "out of memory";
    return Refused(kScmErrGeneral, "The server ran out of memory.");
  }
}

std::string Session::RunSet(Repository& repo, const ProjectEngine::AloneFn& alone, std::uint32_t n,
                            const NextChange& next, const std::function<void()>& end,
                            const std::string& setId) {
  Writer w;
  w.U32(n);
  std::vector<std::int64_t> added;  // the files of the set's AddFiles, in order
  repo.BeginChangeSet();
  try {
    for (std::uint32_t i = 0; i < n; ++i) {
      auto [op, opArgs] = next();
      if (!JoinsChangeSets(op))
        throw ProtocolError("an operation that cannot join a change set");
      if (op != Op::AddFile) {
        // A file added earlier in the set is named -n.
        Reader a(opArgs);
        std::int64_t id = a.I64();
        if (id < 0) {
          std::uint64_t nth = static_cast<std::uint64_t>(-(id + 1));
          if (nth >= added.size())
            throw ProtocolError("a change set names a file it did not add");
          Writer real;
          real.I64(added[nth]).Raw(std::string_view(opArgs).substr(8));
          opArgs = real.Take();
        }
      }
      std::string out = Run(repo, static_cast<std::uint16_t>(op), opArgs);
      opArgs = std::string();
      std::string_view results = std::string_view(out).substr(1);  // after the status
      Reader res(results);
      if (op == Op::AddFile) {
        CheckInResult added1;
        Get(res, added1);
        added.push_back(added1.file.id);
      } else if (op == Op::Lock || op == Op::Unlock) {
        // The client counted on taking (or giving back) the lock: another
        // user's lock since then refuses the whole set.
        FileRecord f;
        Get(res, f);
        if (!res.Bool())
          ThrowScmException(op == Op::Lock ? kScmErrLockedByOther : kScmErrNotLocked,
                            "File \"" + f.name + "\" is " +
                                (f.lock.userName.empty() ? std::string("not locked")
                                                         : "locked by " + f.lock.userName) +
                                " now; none of the change set was made.");
      }
      w.Str(results);
    }
    end();
    // An older client reads one frame: an answer it cannot take would turn
    // the set, once made, into a failure on its side. It is refused first.
    if (version_ < 3 && w.Data().size() + 1 > kMaxSessionBody)
      ThrowScmException(kScmErrInvalidArgument,
                        "The answer to this change set would be " + MegabytesText(w.Data().size()) +
                            ", more than the client's protocol version " +
                            std::to_string(version_) + " carries (" +
                            MegabytesText(kMaxSessionBody) +
                            "); none of it was made. Send fewer changes at once, or use a newer "
                            "client.");
    // Reads of other members went on while the set was applied; only its
    // commit keeps them waiting, and the revisions' bytes are on the disk
    // before it.
    repo.FlushChangeSet();
    alone([&] {
      if (!setId.empty())
        repo.NameChangeSet(actor_, setId, n);
      repo.CommitChangeSet();
    });
  } catch (...) {
    AbandonQuietly(repo);
    throw;
  }
  return Ok(w);
}

std::string Session::Run(Repository& repo, std::uint16_t code, std::string& args) {
  Reader r(args);
  // The answer is made in place, status first: a revision's content is
  // copied into it once.
  Writer w;
  w.U8(kStatusOk);
  auto op = static_cast<Op>(code);
  switch (op) {
    case Op::Folders:
      r.End();
      w.Str(RelativeFolder(repo.ProjectFolder())).Str(RelativeFolder(repo.VaultFolder()));
      break;
    case Op::ReadProject:
      r.End();
      Put(w, Out(repo.ReadProject()));
      break;
    case Op::WriteProject: {
      ProjectRecord p;
      Get(r, p);
      r.End();
      ToEngine(p);
      repo.WriteProject(actor_, p);
      ProjectRecord now = repo.ReadProject();
      if (now.encrypt != project_.encrypt) {
        catalog_.SetProjectEncrypt(project_.id, now.encrypt);
        project_.encrypt = now.encrypt;
      }
      if (now.description != project_.description) {
        catalog_.SetProjectDescription(project_.id, now.description);
        project_.description = now.description;
      }
      break;
    }
    case Op::ReadUsers:
      r.End();
      PutList(w, repo.ReadUsers());
      break;
    case Op::AddUser: {
      std::string name = r.Str(4096);
      ScramVerifier v;
      Get(r, v);
      bool admin = r.Bool(), force = r.Bool();
      r.End();
      // The engine decides whether this user may add members.
      UserRecord u = repo.AddUser(&actor_, name, HostedUserPassword(), admin, force);
      catalog_.SetVerifier(project_.id, u.name, v);
      Put(w, u);
      break;
    }
    case Op::WriteUser: {
      UserRecord u;
      Get(r, u);
      r.End();
      std::string oldName;
      for (auto& x : repo.ReadUsers())
        if (x.id == u.id)
          oldName = x.name;
      repo.WriteUser(actor_, u);
      std::string newName = oldName;
      for (auto& x : repo.ReadUsers())
        if (x.id == u.id)
          newName = x.name;
      if (!oldName.empty() && newName != oldName) {
        if (auto v = catalog_.FindVerifier(project_.id, oldName)) {
          catalog_.RemoveVerifier(project_.id, oldName);
          catalog_.SetVerifier(project_.id, newName, *v);
        }
        if (u.id == actor_.userId)
          actor_.name = newName;
      }
      break;
    }
    case Op::SetPassword: {
      std::int64_t id = r.I64();
      ScramVerifier v;
      Get(r, v);
      r.End();
      repo.SetPassword(actor_, id, HostedUserPassword());
      for (auto& x : repo.ReadUsers())
        if (x.id == id)
          catalog_.SetVerifier(project_.id, x.name, v);
      break;
    }
    case Op::ReadSubprojects: {
      std::int64_t parent = r.I64();
      r.End();
      PutList(w, Out(repo.ReadSubprojects(parent)));
      break;
    }
    case Op::ReadSubproject: {
      std::int64_t id = r.I64();
      r.End();
      Put(w, Out(repo.ReadSubproject(id)));
      break;
    }
    case Op::AddSubproject: {
      SubprojectRecord s;
      Get(r, s);
      r.End();
      ToEngine(s);
      Put(w, Out(repo.AddSubproject(actor_, s)));
      break;
    }
    case Op::WriteSubproject: {
      SubprojectRecord s;
      Get(r, s);
      r.End();
      ToEngine(s);
      repo.WriteSubproject(actor_, s);
      break;
    }
    case Op::ReadFiles: {
      std::int64_t sub = r.I64();
      r.End();
      PutList(w, Out(repo.ReadFiles(sub)));
      break;
    }
    case Op::ReadFile: {
      std::int64_t id = r.I64();
      r.End();
      Put(w, Out(repo.ReadFile(id)));
      break;
    }
    case Op::AddFile: {
      FileRecord f;
      NewRevision rev;
      Get(r, f);
      ContentAt at = ContentOf(r, args);
      GetAfterContent(r, rev);
      rev.expectedTip = 0;
      bool lock = r.Bool();
      r.End();
      // By the rules every client writes working files by: a name that no
      // client would write must not reach the other members.
      if (std::string why = workspace::WhyNotAFileName(text::Trim(f.name)); !why.empty())
        throw Refusal("\"" + workspace::ShownName(f.name) + "\" is not a valid file name: " + why +
                      ".");
      TakeContent(args, at, rev);
      ToEngine(f);
      Put(w, Out(repo.AddFile(actor_, f, rev, lock)));
      break;
    }
    case Op::CheckIn: {
      std::int64_t id = r.I64();
      NewRevision rev;
      ContentAt at = ContentOf(r, args);
      GetAfterContent(r, rev);
      // Before version 2 the field held a date the server never took.
      if (version_ < 2)
        rev.expectedTip = 0;
      std::uint8_t change = r.U8();
      r.End();
      TakeContent(args, at, rev);
      if (change > static_cast<std::uint8_t>(LockChange::Release))
        throw ProtocolError("unknown lock change");
      Put(w, Out(repo.CheckIn(actor_, id, rev, static_cast<LockChange>(change))));
      break;
    }
    case Op::ReadRevisions: {
      std::int64_t id = r.I64();
      r.End();
      PutList(w, repo.ReadRevisions(id));
      break;
    }
    case Op::ReadRevisionContent: {
      std::int64_t id = r.I64();
      int number = r.I32();
      r.End();
      std::string content = repo.ReadRevisionContent(id, number);
      if (version_ < 3 && content.size() > kMaxFileContent)
        throw Refusal("Revision " + std::to_string(number) + " of this file is " +
                      MegabytesText(content.size()) + "; the client's protocol version " +
                      std::to_string(version_) + " carries at most " +
                      MegabytesText(kMaxFileContent) +
                      " in one answer. Use a newer client to check it out.");
      w.U32(static_cast<std::uint32_t>(content.size()));
      answerTail_ = std::move(content);
      break;
    }
    case Op::Lock: {
      std::int64_t id = r.I64();
      std::string note = r.Str(1u << 16);
      bool relock = r.Bool();
      r.End();
      bool taken = false;
      Put(w, Out(repo.Lock(actor_, id, note, relock, &taken)));
      w.Bool(taken);
      break;
    }
    case Op::Unlock: {
      std::int64_t id = r.I64();
      std::string note = r.Str(1u << 16);
      r.End();
      bool released = false;
      Put(w, Out(repo.Unlock(actor_, id, note, &released)));
      w.Bool(released);
      break;
    }
    case Op::BreakLock: {
      std::int64_t id = r.I64();
      std::string reason = r.Str(1u << 16);
      r.End();
      bool released = false;
      Put(w, Out(repo.BreakLock(actor_, id, reason, &released)));
      w.Bool(released);
      break;
    }
    case Op::RemoveFile: {
      std::int64_t id = r.I64();
      r.End();
      repo.RemoveFile(actor_, id);
      break;
    }
    case Op::ReadAudit: {
      std::uint64_t max = r.U64();
      r.End();
      PutList(w, repo.ReadAudit(static_cast<std::size_t>(max > SIZE_MAX ? SIZE_MAX : max)));
      break;
    }
    case Op::CurrentSerial:
      r.End();
      w.I64(repo.CurrentSerial());
      break;
    case Op::ChangesSince: {
      std::int64_t serial = r.I64();
      r.End();
      Put(w, repo.ChangesSince(serial));
      break;
    }
    case Op::ReadHistory: {
      std::int64_t id = r.I64();
      r.End();
      std::vector<RevisionInSet> list;
      for (RevisionRecord& rev : repo.ReadRevisions(id))
        list.push_back(RevisionInSet{std::move(rev)});
      PutList(w, list);
      break;
    }
    case Op::ReadTipRevisions: {
      std::int64_t id = r.I64();
      r.End();
      std::vector<RevisionInSet> list;
      for (RevisionRecord& rev : repo.ReadTipRevisions(id))
        list.push_back(RevisionInSet{std::move(rev)});
      PutList(w, list);
      break;
    }
    case Op::ReadSets: {
      std::uint64_t max = r.U64();
      std::int64_t before = r.I64();
      r.End();
      PutList(w, repo.ReadSets(static_cast<std::size_t>(max > SIZE_MAX ? SIZE_MAX : max), before));
      break;
    }
    case Op::ReadSet: {
      std::int64_t number = r.I64();
      r.End();
      Put(w, repo.ReadSet(number));
      break;
    }
    case Op::SetAsOf: {
      std::int64_t time = r.I64();
      r.End();
      w.I64(repo.SetAsOf(time));
      break;
    }
    case Op::ReadState: {
      std::int64_t number = r.I64();
      std::int64_t sub = r.I64();
      r.End();
      PutList(w, repo.ReadState(number, sub));
      break;
    }
    case Op::AddLabel: {
      std::string name = r.Str(kMaxRecordName);
      std::string comment = r.Str(kMaxRecordText);
      std::int64_t sub = r.I64();
      r.End();
      Put(w, repo.AddLabel(actor_, name, comment, sub));
      break;
    }
    case Op::RemoveLabel: {
      std::string name = r.Str(kMaxRecordName);
      r.End();
      repo.RemoveLabel(actor_, name);
      break;
    }
    case Op::ReadLabels:
      r.End();
      PutList(w, repo.ReadLabels());
      break;
    case Op::ReadLabelState: {
      std::string name = r.Str(kMaxRecordName);
      r.End();
      PutList(w, repo.ReadLabelState(name));
      break;
    }
    default:
      throw ProtocolError("unknown operation " + std::to_string(code));
  }
  return w.Take();
}

}  // namespace corvid::server
