#include "remote/RemoteRepository.h"

#include <atomic>
#include <cctype>

#include "dadorer/ScmException.h"
#include "text/Text.h"
#include "remote/ClientConnection.h"
#include "remote/Crypto.h"
#include "remote/ProjectMemory.h"
#include "remote/Records.h"

namespace dadorer::remote {
namespace {

std::atomic<unsigned> g_iterations{0};

ScramVerifier NewVerifier(const std::string& password) {
  unsigned n = g_iterations.load();
  return MakeScramVerifier(password, n ? n : kDefaultScramIterations);
}

// User names compare as the engine compares them.
bool SameName(const std::string& a, const std::string& b) {
  return dadorer::text::EqualsNoCase(a, b);
}

// Runs `f`, turning every failure into the library's ScmException: a
// refusal by the server keeps its code and text, anything else names the
// server.
template <class F>
auto Guard(const ServerAddress& server, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const RemoteError& e) {
    ThrowScmException(e.Code(), e.what());
  } catch (const ProtocolError& e) {
    ThrowScmException(kScmErrIo, "Server " + server.Name() + " sent a damaged answer (" +
                                     std::string(e.what()) + ").");
  } catch (const std::bad_alloc&) {
    ThrowScmException(kScmErrGeneral,
                      "Out of memory while talking to server " + server.Name() + ".");
  } catch (const std::exception& e) {
    ThrowScmException(kScmErrIo, "Server " + server.Name() + ": " + e.what());
  }
}

class RemoteRepository final : public Repository {
 public:
  RemoteRepository(const ScmServerDadorer& sd, std::unique_ptr<ClientConnection> c)
      : project_(sd.ServerDadorerName()),
        description_(sd.ServerConnectionInfo().ServerDescription()),
        conn_(std::move(c)) {
    Guard(conn_->Server(), [&] {
      std::string out = conn_->Call(static_cast<std::uint16_t>(Op::Folders), {}, true);
      Reader r(out);
      projectFolder_ = r.Str(4096);
      vaultFolder_ = r.Str(4096);
      r.End();
    });
  }

  ClientConnection& Connection() { return *conn_; }

  std::string Locator() const override { return "[" + description_ + "] " + project_; }
  bool IsRemote() const override { return true; }
  std::string ProjectFolder() const override { return projectFolder_; }
  std::string VaultFolder() const override { return vaultFolder_; }

  ProjectRecord ReadProject() override {
    ProjectRecord p = Result<ProjectRecord>(Op::ReadProject, {}, true);
    // Later connections to this project start encrypted, whatever a clear
    // answer says then.
    if (p.encrypt)
      ProjectMemory::RememberEncryption(conn_->Server(), project_);
    return p;
  }
  void WriteProject(const Actor&, const ProjectRecord& project) override {
    Writer w;
    Put(w, project);
    Done(Op::WriteProject, w);
  }

  std::vector<UserRecord> ReadUsers() override {
    return Guard(conn_->Server(), [&] {
      std::string out = conn_->Call(static_cast<std::uint16_t>(Op::ReadUsers), {}, true);
      Reader r(out);
      auto list = GetList<UserRecord>(r);
      r.End();
      return list;
    });
  }

  UserRecord Authenticate(const std::string& name, const std::string& password) override {
    Guard(conn_->Server(), [&] { conn_->LogOn(project_, name, password); });
    for (auto& u : ReadUsers())
      if (SameName(u.name, conn_->UserName()))
        return u;
    ThrowScmException(kScmErrNotMember, name + " is not a member of project " + project_ + ".");
  }

  UserRecord AddUser(const Actor*, const std::string& name, const std::string& password,
                     bool administrator, bool forcePasswordChange) override {
    // The server stores only the verifier; the password stays here.
    Writer w;
    w.Str(name);
    Put(w, NewVerifier(password));
    w.Bool(administrator).Bool(forcePasswordChange);
    return Result<UserRecord>(Op::AddUser, w.Data(), false);
  }
  void WriteUser(const Actor&, const UserRecord& user) override {
    Writer w;
    Put(w, user);
    Done(Op::WriteUser, w);
  }
  void SetPassword(const Actor&, std::int64_t userId, const std::string& password) override {
    Writer w;
    w.I64(userId);
    Put(w, NewVerifier(password));
    Done(Op::SetPassword, w);
  }

  std::vector<SubprojectRecord> ReadSubprojects(std::int64_t parentId) override {
    Writer w;
    w.I64(parentId);
    return ListResult<SubprojectRecord>(Op::ReadSubprojects, w.Data());
  }
  SubprojectRecord ReadSubproject(std::int64_t id) override {
    Writer w;
    w.I64(id);
    return Result<SubprojectRecord>(Op::ReadSubproject, w.Data(), true);
  }
  SubprojectRecord AddSubproject(const Actor&, const SubprojectRecord& sub) override {
    Writer w;
    Put(w, sub);
    return Result<SubprojectRecord>(Op::AddSubproject, w.Data(), false);
  }
  void WriteSubproject(const Actor&, const SubprojectRecord& sub) override {
    Writer w;
    Put(w, sub);
    Done(Op::WriteSubproject, w);
  }

  std::vector<FileRecord> ReadFiles(std::int64_t subprojectId) override {
    Writer w;
    w.I64(subprojectId);
    return ListResult<FileRecord>(Op::ReadFiles, w.Data());
  }
  FileRecord ReadFile(std::int64_t fileId) override {
    Writer w;
    w.I64(fileId);
    return Result<FileRecord>(Op::ReadFile, w.Data(), true);
  }
  CheckInResult AddFile(const Actor&, const FileRecord& file, const NewRevision& revision,
                        bool lock) override {
    CheckSize(revision);
    Writer w;
    Put(w, file);
    Put(w, revision);
    w.Bool(lock);
    return Result<CheckInResult>(Op::AddFile, w.Data(), false);
  }
  CheckInResult CheckIn(const Actor&, std::int64_t fileId, const NewRevision& revision,
                        LockChange lockChange) override {
    CheckSize(revision);
    Writer w;
    w.I64(fileId);
    Put(w, revision);
    w.U8(static_cast<std::uint8_t>(lockChange));
    return Result<CheckInResult>(Op::CheckIn, w.Data(), false);
  }
  std::vector<RevisionRecord> ReadRevisions(std::int64_t fileId) override {
    Writer w;
    w.I64(fileId);
    return ListResult<RevisionRecord>(Op::ReadRevisions, w.Data());
  }
  std::string ReadRevisionContent(std::int64_t fileId, int number) override {
    Writer w;
    w.I64(fileId).I32(number);
    return Guard(conn_->Server(), [&] {
      std::string out =
          conn_->Call(static_cast<std::uint16_t>(Op::ReadRevisionContent), w.Data(), true);
      Reader r(out);
      std::string content = r.Str(kMaxFileContent);
      r.End();
      return content;
    });
  }
  FileRecord Lock(const Actor&, std::int64_t fileId, const std::string& note, bool allowRelock,
                  bool* taken) override {
    Writer w;
    w.I64(fileId).Str(note).Bool(allowRelock);
    return FileAndFlag(Op::Lock, w, taken);
  }
  FileRecord Unlock(const Actor&, std::int64_t fileId, const std::string& note,
                    bool* released) override {
    Writer w;
    w.I64(fileId).Str(note);
    return FileAndFlag(Op::Unlock, w, released);
  }
  FileRecord BreakLock(const Actor&, std::int64_t fileId, const std::string& reason,
                       bool* released) override {
    Writer w;
    w.I64(fileId).Str(reason);
    return FileAndFlag(Op::BreakLock, w, released);
  }
  void RemoveFile(const Actor&, std::int64_t fileId) override {
    Writer w;
    w.I64(fileId);
    Done(Op::RemoveFile, w);
  }

  // A change set of a server project is not yet carried in one request:
  // its changes go to the server one by one, as without a set (each whole
  // on its own), so a set here only groups them for the caller.
  void BeginChangeSet() override { inSet_ = true; }
  void CommitChangeSet() override { inSet_ = false; }
  void AbandonChangeSet() override { inSet_ = false; }
  bool InChangeSet() const override { return inSet_; }

  std::vector<AuditRecord> ReadAudit(std::size_t maxEntries) override {
    Writer w;
    w.U64(maxEntries);
    return ListResult<AuditRecord>(Op::ReadAudit, w.Data());
  }
  std::int64_t CurrentSerial() override {
    return Guard(conn_->Server(), [&] {
      std::string out = conn_->Call(static_cast<std::uint16_t>(Op::CurrentSerial), {}, true);
      Reader r(out);
      std::int64_t serial = r.I64();
      r.End();
      return serial;
    });
  }
  ChangeSet ChangesSince(std::int64_t serial) override {
    Writer w;
    w.I64(serial);
    return Result<ChangeSet>(Op::ChangesSince, w.Data(), true);
  }

 private:
  template <class T>
  T Result(Op op, std::string_view args, bool idempotent) {
    return Guard(conn_->Server(), [&] {
      std::string out = conn_->Call(static_cast<std::uint16_t>(op), args, idempotent);
      Reader r(out);
      T value;
      Get(r, value);
      r.End();
      return value;
    });
  }
  template <class T>
  std::vector<T> ListResult(Op op, std::string_view args) {
    return Guard(conn_->Server(), [&] {
      std::string out = conn_->Call(static_cast<std::uint16_t>(op), args, true);
      Reader r(out);
      auto list = GetList<T>(r);
      r.End();
      return list;
    });
  }
  void Done(Op op, const Writer& w) {
    Guard(conn_->Server(), [&] {
      std::string out = conn_->Call(static_cast<std::uint16_t>(op), w.Data(), false);
      Reader(out).End();
    });
  }
  FileRecord FileAndFlag(Op op, const Writer& w, bool* flag) {
    return Guard(conn_->Server(), [&] {
      std::string out = conn_->Call(static_cast<std::uint16_t>(op), w.Data(), false);
      Reader r(out);
      FileRecord f;
      Get(r, f);
      bool b = r.Bool();
      r.End();
      if (flag)
        *flag = b;
      return f;
    });
  }
  void CheckSize(const NewRevision& revision) {
    if (revision.content.size() > kMaxFileContent)
      ThrowScmException(kScmErrInvalidArgument,
                        "The file is too large for a server project (at most " +
                            std::to_string(kMaxFileContent / (1024 * 1024)) + " MB).");
  }

  std::string project_, description_;
  bool inSet_ = false;
  std::unique_ptr<ClientConnection> conn_;
  std::string projectFolder_, vaultFolder_;
};

}  // namespace

ServerAddress AddressOf(const ScmServerConnection& c) {
  ServerAddress a;
  a.description = c.ServerDescription();
  a.address = c.ServerName();
  a.protocol = c.ServerProtocol();
  a.endpoint = c.ServerEndpoint();
  a.requireEncryption = c.RequireEncryption();
  return a;
}

std::unique_ptr<Repository> OpenRemoteRepository(const ScmServerDadorer& sd,
                                                 const std::string& userName,
                                                 const std::string& password) {
  ServerAddress server = AddressOf(sd.ServerConnectionInfo());
  return Guard(server, [&]() -> std::unique_ptr<Repository> {
    auto conn = std::make_unique<ClientConnection>(server, false);
    conn->LogOn(sd.ServerDadorerName(), userName, password);
    return std::make_unique<RemoteRepository>(sd, std::move(conn));
  });
}

std::unique_ptr<Repository> CreateRemoteRepository(const ScmServerDadorer& sd,
                                                   const ProjectRecord& project,
                                                   const std::string& userName,
                                                   const std::string& password) {
  ServerAddress server = AddressOf(sd.ServerConnectionInfo());
  return Guard(server, [&]() -> std::unique_ptr<Repository> {
    auto conn = std::make_unique<ClientConnection>(server, project.encrypt);
    if (project.encrypt)
      ProjectMemory::RememberEncryption(server, sd.ServerDadorerName());
    Writer w;
    w.Str(sd.ServerDadorerName()).Str(sd.ServerDadorerFileName());
    Put(w, project);
    w.Str(userName);
    Put(w, NewVerifier(password));
    conn->Call(static_cast<std::uint16_t>(Op::CreateProject), w.Data(), false);
    conn->LogOn(sd.ServerDadorerName(), userName, password);
    return std::make_unique<RemoteRepository>(sd, std::move(conn));
  });
}

void ListRemoteProjects(const ScmServerConnection& connection,
                        std::vector<std::unique_ptr<ScmServerDadorer>>& out) {
  ServerAddress server = AddressOf(connection);
  Guard(server, [&] {
    ClientConnection conn(server, false);
    std::string body = conn.Call(static_cast<std::uint16_t>(Op::ListProjects), {}, true);
    Reader r(body);
    std::uint32_t n = r.U32();
    if (n > r.Left())
      throw ProtocolError("a list longer than its frame");
    std::vector<std::unique_ptr<ScmServerDadorer>> found;
    for (std::uint32_t i = 0; i < n; ++i) {
      std::string name = r.Str(4096), fileName = r.Str(4096), description = r.Str(1u << 20);
      auto sd = std::make_unique<ScmServerDadorer>(name, fileName, connection);
      sd->SetServerDadorerDescription(description);
      found.push_back(std::move(sd));
    }
    r.End();
    // Appended only once the whole answer was read: a damaged one adds nothing.
    for (auto& sd : found)
      out.push_back(std::move(sd));
  });
}

ClientConnection* ConnectionOf(Repository& repository) {
  auto* remote = dynamic_cast<RemoteRepository*>(&repository);
  return remote ? &remote->Connection() : nullptr;
}

void SetVerifierIterationsForTests(unsigned iterations) {
  g_iterations = iterations;
}

}  // namespace dadorer::remote

// The hooks are installed when this object is part of the program; the
// project library's build makes sure it is (see CMakeLists.txt).
extern "C" {
int corvid_remote_hooks_anchor = [] {
  dadorer::RemoteHooks hooks;
  hooks.open = &dadorer::remote::OpenRemoteRepository;
  hooks.create = &dadorer::remote::CreateRemoteRepository;
  hooks.list = &dadorer::remote::ListRemoteProjects;
  dadorer::RegisterRemoteHooks(hooks);
  return 1;
}();
}  // extern "C"
