#include "remote/RemoteRepository.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "dadorer/ScmException.h"
#include "delta/LineDelta.h"
#include "text/Text.h"
#include "remote/ClientConnection.h"
#include "remote/Crypto.h"
#include "remote/HistoryRecords.h"
#include "remote/ProjectMemory.h"
#include "remote/Records.h"
#include "remote/Scram.h"
#include "remote/Spool.h"

namespace dadorer::remote {
namespace {

// Iterations for new verifiers; 0 selects the default count.
std::atomic<unsigned> g_iterations{0};

ScramVerifier NewVerifier(const std::string& password) {
  // Loaded once, so the zero test and the value used agree even if another thread stores a new
  // count in between.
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
  } catch (const SpoolError& e) {
    // This computer's disk, where a change set waits until it is sent.
    ThrowScmException(kScmErrIo, std::string("A change set for server ") + server.Name() +
                                     " could not be kept on this computer's disk: " + e.what() +
                                     ".");
  } catch (const std::bad_alloc&) {
    ThrowScmException(kScmErrGeneral,
                      "Out of memory while talking to server " + server.Name() + ".");
  } catch (const std::exception& e) {
    ThrowScmException(kScmErrIo, "Server " + server.Name() + ": " + e.what());
  }
}

class RemoteRepository final : public Repository {
 public:
  // The connection must be logged on already, because Folders is an operation for after log on.
  // Both folders are fetched once and kept, so ProjectFolder and VaultFolder answer without a
  // request. If the call fails, the constructor throws and the connection is closed with the
  // unfinished object.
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

  // The reference is good only as long as this repository lives, which owns the connection.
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
  // The actor is not sent: no request built in this class carries it. In a batched change it
  // serves to work out the local answer.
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
    // Logs this same connection on as the given user, then picks the user's record out of the full
    // list. The match uses the name the connection holds, not the one typed, and ignores case. A
    // log on that succeeds without a matching record ends in kScmErrNotMember.
    Guard(conn_->Server(), [&] { conn_->LogOn(project_, name, password); });
    for (auto& u : ReadUsers())
      if (SameName(u.name, conn_->UserName()))
        return u;
    ThrowScmException(kScmErrNotMember, name + " is not a member of project " + project_ + ".");
  }

  bool IssueTicket(std::int64_t seconds, std::string& id, std::string& secret,
                   std::int64_t& expires) override {
    // A ticket comes after a log on with the password, over an encrypted
    // connection: its verifier goes to the server, its secret stays here.
    if (!conn_->Encrypted() || conn_->ByTicket() || !conn_->LoggedOn())
      return false;
    return Guard(conn_->Server(), [&] {
      std::string drawn = RandomBytes(32);
      std::string hex =
          text::HexOf(reinterpret_cast<const unsigned char*>(drawn.data()), drawn.size());
      Wipe(drawn);
      Writer w;
      Put(w, MakeScramVerifier(hex, kTicketScramIterations));
      w.I64(seconds);
      try {
        std::string answer =
            conn_->Call(static_cast<std::uint16_t>(Op::IssueTicket), w.Data(), false);
        Reader r(answer);
        id = r.Str(64);
        expires = r.I64();
        r.End();
      } catch (const RemoteError&) {
        Wipe(hex);
        return false;  // a server that issues none
      }
      secret = std::move(hex);
      return true;
    });
  }

  bool RevokeTicket(const std::string& id) override {
    return Guard(conn_->Server(), [&] {
      Writer w;
      w.Str(id);
      std::string answer =
          conn_->Call(static_cast<std::uint16_t>(Op::RevokeTicket), w.Data(), true);
      Reader r(answer);
      bool known = r.Bool();
      r.End();
      return known;
    });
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
    auto list = ListResult<FileRecord>(Op::ReadFiles, w.Data());
    for (const FileRecord& f : list)
      seen_[f.id] = f;
    if (set_.ops.empty())
      return list;
    // As the open change set leaves the list.
    std::vector<FileRecord> out;
    for (FileRecord& f : list) {
      if (set_.removed.count(f.id))
        continue;
      auto it = set_.files.find(f.id);
      out.push_back(it == set_.files.end() ? std::move(f) : it->second);
    }
    for (auto& [id, f] : set_.files)
      if (id < 0 && f.subprojectId == subprojectId && !set_.removed.count(id))
        out.push_back(f);
    std::sort(out.begin(), out.end(), [](const FileRecord& a, const FileRecord& b) {
      return text::FoldKey(a.name) < text::FoldKey(b.name);
    });
    return out;
  }
  FileRecord ReadFile(std::int64_t fileId) override {
    if (set_.removed.count(fileId))
      ThrowScmException(kScmErrNotFound, "The file is not in the project.");
    auto it = set_.files.find(fileId);
    if (it != set_.files.end())
      return it->second;
    if (fileId < 0)
      ThrowScmException(kScmErrNotFound, "The file is not in the project.");
    Writer w;
    w.I64(fileId);
    FileRecord f = Result<FileRecord>(Op::ReadFile, w.Data(), true);
    seen_[f.id] = f;
    return f;
  }
  // A file as the open set leaves it, or as the server last sent it (the
  // server checks at the commit that it still is so).
  FileRecord Known(std::int64_t fileId) {
    if (!set_.removed.count(fileId)) {
      auto it = set_.files.find(fileId);
      if (it != set_.files.end())
        return it->second;
      auto was = seen_.find(fileId);
      if (was != seen_.end())
        return was->second;
    }
    return ReadFile(fileId);
  }
  CheckInResult AddFile(const Actor& actor, const FileRecord& file, const NewRevision& revision,
                        bool lock) override {
    CheckSize(revision);
    WithContent a(revision.content);
    Put(a.head, file);
    a.head.U32(static_cast<std::uint32_t>(revision.content.size()));
    PutAfterContent(a.tail, revision);
    a.tail.Bool(lock);
    if (!Batching())
      return ResultOf<CheckInResult>(Op::AddFile, a.Pieces(), false);
    // The file as the project will hold it once the set is applied.
    CheckInResult res;
    res.file = file;
    res.file.name = text::Trim(file.name);
    res.file.id = -static_cast<std::int64_t>(++set_.added);
    res.file.removed = false;
    res.file.tipNumber = 0;
    res.file.lock = LockRecord{};
    if (lock)
      res.file.lock = LockRecord{actor.userId, actor.name, "", NowSeconds()};
    res.revision = Provisional(actor, res.file, revision);
    Queue(Op::AddFile, a, res.file, res.revision);
    return res;
  }
  CheckInResult CheckIn(const Actor& actor, std::int64_t fileId, const NewRevision& revision,
                        LockChange lockChange) override {
    CheckSize(revision);
    WithContent a(revision.content);
    a.head.I64(fileId).U32(static_cast<std::uint32_t>(revision.content.size()));
    if (!Batching()) {
      PutAfterContent(a.tail, revision);
      a.tail.U8(static_cast<std::uint8_t>(lockChange));
      return ResultOf<CheckInResult>(Op::CheckIn, a.Pieces(), false);
    }
    CheckInResult res;
    res.file = Known(fileId);
    if (res.file.lock.userId && res.file.lock.userId != actor.userId)
      ThrowScmException(kScmErrLockedByOther, "File \"" + res.file.name + "\" is locked by " +
                                                  res.file.lock.userName + ". Check-in refused.");
    // Provisional hashes the content (once); the tip seen is compared with it.
    const text::HexHash tipHash = res.file.tipHash;
    const int tipSeen = res.file.tipNumber;
    RevisionRecord provisional = Provisional(actor, res.file, revision);
    if (!revision.duplicateOk && tipHash == provisional.hash)
      ThrowScmException(kScmErrUnchanged, "File \"" + res.file.name +
                                              "\" is unchanged since revision " +
                                              std::to_string(tipSeen) + ".");
    // The revision made here follows the tip seen now, or the set fails.
    NewRevision meta;
    meta.comment = revision.comment;
    meta.label = revision.label;
    meta.permanent = revision.permanent;
    meta.forceOmega = revision.forceOmega;
    meta.duplicateOk = revision.duplicateOk;
    meta.expectedTip = revision.expectedTip ? revision.expectedTip : tipSeen;
    PutAfterContent(a.tail, meta);
    a.tail.U8(static_cast<std::uint8_t>(lockChange));
    if (lockChange == LockChange::Take)
      res.file.lock = LockRecord{actor.userId, actor.name, "", NowSeconds()};
    else if (lockChange == LockChange::Release)
      res.file.lock = LockRecord{};
    res.revision = provisional;
    Queue(Op::CheckIn, a, res.file, res.revision);
    return res;
  }
  std::vector<RevisionRecord> ReadRevisions(std::int64_t fileId) override {
    std::vector<RevisionRecord> list;
    if (fileId > 0) {
      Writer w;
      w.I64(fileId);
      if (HasHistory()) {
        for (RevisionInSet& r : ListResult<RevisionInSet>(Op::ReadHistory, w.Data()))
          list.push_back(std::move(r.revision));
      } else {
        list = ListResult<RevisionRecord>(Op::ReadRevisions, w.Data());
      }
    }
    auto it = set_.revisions.find(fileId);
    if (it != set_.revisions.end())
      list.insert(list.end(), it->second.begin(), it->second.end());
    return list;
  }
  std::vector<RevisionRecord> ReadTipRevisions(std::int64_t subprojectId) override {
    // An older server does not know the request (it would end the
    // connection): each file's history is read there instead.
    if (conn_->Version() < kTipsProtocolVersion)
      return Repository::ReadTipRevisions(subprojectId);
    std::vector<RevisionRecord> list;
    Writer w;
    w.I64(subprojectId);
    for (RevisionInSet& r : ListResult<RevisionInSet>(Op::ReadTipRevisions, w.Data()))
      list.push_back(std::move(r.revision));
    // Revisions of the open set are not on the server yet: they are the tips here.
    for (RevisionRecord& tip : list) {
      auto it = set_.revisions.find(tip.fileId);
      if (it != set_.revisions.end() && !it->second.empty())
        tip = it->second.back();
    }
    return list;
  }
  std::string ReadRevisionContent(std::int64_t fileId, int number) override {
    Writer w;
    w.I64(fileId).I32(number);
    return Guard(conn_->Server(), [&] {
      std::string out =
          conn_->Call(static_cast<std::uint16_t>(Op::ReadRevisionContent), w.Data(), true);
      // The answer is the content's length and bytes: the bytes are kept
      // where they came, not copied.
      Reader r(out);
      std::uint32_t n = r.U32();
      if (n > kMaxRevisionBytes || n != r.Left())
        throw ProtocolError("a revision's content of the wrong length");
      out.erase(0, 4);
      return out;
    });
  }
  FileRecord Lock(const Actor& actor, std::int64_t fileId, const std::string& note,
                  bool allowRelock, bool* taken) override {
    Writer w;
    w.I64(fileId).Str(note).Bool(allowRelock);
    if (!Batching())
      return FileAndFlag(Op::Lock, w, taken);
    // Queued only when it takes the lock; the server refuses the whole set
    // if it cannot then.
    FileRecord f = Known(fileId);
    bool takes = !f.lock.userId || (f.lock.userId == actor.userId && allowRelock);
    if (taken)
      *taken = takes;
    if (takes) {
      f.lock = LockRecord{actor.userId, actor.name, note, NowSeconds()};
      Queue(Op::Lock, w, f, std::nullopt);
    }
    return f;
  }
  FileRecord Unlock(const Actor& actor, std::int64_t fileId, const std::string& note,
                    bool* released) override {
    Writer w;
    w.I64(fileId).Str(note);
    if (!Batching())
      return FileAndFlag(Op::Unlock, w, released);
    FileRecord f = Known(fileId);
    bool releases = f.lock.userId == actor.userId;
    if (released)
      *released = releases;
    if (releases) {
      f.lock = LockRecord{};
      Queue(Op::Unlock, w, f, std::nullopt);
    }
    return f;
  }
  // An administrator's act on its own: sent at once, also inside a set.
  FileRecord BreakLock(const Actor&, std::int64_t fileId, const std::string& reason,
                       bool* released) override {
    Writer w;
    w.I64(fileId).Str(reason);
    return FileAndFlag(Op::BreakLock, w, released);
  }
  void RemoveFile(const Actor& actor, std::int64_t fileId) override {
    Writer w;
    w.I64(fileId);
    if (!Batching())
      return Done(Op::RemoveFile, w);
    FileRecord f = Known(fileId);
    if (f.lock.userId && f.lock.userId != actor.userId)
      ThrowScmException(kScmErrLockedByOther, "File \"" + f.name + "\" is locked by " +
                                                  f.lock.userName + ". Removal refused.");
    Spool(Op::RemoveFile, w);
    set_.removed.insert(fileId);
  }

  // Change sets. With a server of protocol version 2 or later a set travels
  // whole: its changes wait here and go in one request at the commit, which
  // the server applies in one transaction, all of them or none. Until then
  // each change answers as the project will hold it, worked out from what
  // the server last sent; a file added in the set has a provisional id (-n,
  // the set's n-th addition), and reads of the set's files answer from here.
  // The server refuses the whole set when the project moved meanwhile (a
  // newer tip, another user's lock). With an older server the changes go
  // one by one, each whole on its own.
  // The changes wait in a file on this computer's disk (not in memory: an
  // import may hold thousands of files), and from protocol version 3 go in
  // pieces; the server keeps them on its own disk until all have come.
  void BeginChangeSet() override {
    inSet_ = true;
    set_ = PendingSet{};
  }
  void CommitChangeSet() override {
    inSet_ = false;
    PendingSet set = std::move(set_);
    set_ = PendingSet{};
    outcome_ = SetOutcome{};
    if (set.ops.empty())
      return;
    Guard(conn_->Server(), [&] {
      const auto n = static_cast<std::uint32_t>(set.ops.size());
      std::string out;
      Writer head;
      if (conn_->Version() >= 3) {
        std::string random = RandomBytes(16);
        std::string id =
            text::HexOf(reinterpret_cast<const unsigned char*>(random.data()), random.size());
        head.Str(id).U32(n);
        lastSetId_ = id;
        out =
            conn_->CallSet(static_cast<std::uint16_t>(Op::CommitSet), head.Data(), *set.spool, id);
      } else {
        head.U32(n);
        lastSetId_.clear();
        out = conn_->CallSet(static_cast<std::uint16_t>(Op::ApplyChangeSet), head.Data(),
                             *set.spool, "(sent whole)");
      }
      Reader r(out);
      if (r.U32() != set.ops.size())
        throw ProtocolError("a change set answered with another number of results");
      std::int64_t added = 0;
      for (Op op : set.ops) {
        std::string results = r.Str();
        Reader one(results);
        if (op == Op::AddFile || op == Op::CheckIn) {
          CheckInResult res;
          Get(one, res);
          if (op == Op::AddFile)
            outcome_.ids.emplace_back(-++added, res.file.id);
          outcome_.files.push_back(res.file);
        } else if (op == Op::Lock || op == Op::Unlock) {
          FileRecord f;
          Get(one, f);
          one.Bool();
          outcome_.files.push_back(f);
        }
        one.End();
      }
      r.End();
    });
    for (const FileRecord& f : outcome_.files)
      seen_[f.id] = f;
  }
  void AbandonChangeSet() override {
    inSet_ = false;
    set_ = PendingSet{};
  }
  bool ChangeSetLanded(const std::string& setId) override {
    Writer w;
    w.Str(setId);
    return Guard(conn_->Server(), [&] {
      if (conn_->Version() < 3)
        throw RemoteError("Server " + conn_->Server().Name() +
                          " speaks an older protocol and cannot say whether a change set landed.");
      std::string out = conn_->Call(static_cast<std::uint16_t>(Op::SetLanded), w.Data(), true);
      Reader r(out);
      bool landed = r.Bool();
      r.End();
      return landed;
    });
  }
  std::string LastChangeSetId() const override { return lastSetId_; }
  bool InChangeSet() const override { return inSet_; }
  SetOutcome TakeSetOutcome() override { return std::move(outcome_); }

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
  // A change's arguments around a revision's content, which is passed on
  // where it lies rather than copied into them.
  struct WithContent {
    explicit WithContent(std::string_view c) : content(c) {}
    Writer head, tail;
    std::string_view content;
    std::vector<std::string_view> Pieces() const { return {head.Data(), content, tail.Data()}; }
    std::size_t Size() const { return head.Data().size() + content.size() + tail.Data().size(); }
  };
  template <class T>
  T ResultOf(Op op, std::vector<std::string_view> args, bool idempotent) {
    return Guard(conn_->Server(), [&] {
      std::string out =
          conn_->CallPieces(static_cast<std::uint16_t>(op), std::move(args), idempotent);
      Reader r(out);
      T value;
      Get(r, value);
      r.End();
      return value;
    });
  }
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
  // The client's own limit; an older server's (one frame per request) is
  // told when the request would pass it.
  void CheckSize(const NewRevision& revision) {
    if (revision.content.size() > kMaxRevisionBytes)
      ThrowScmException(kScmErrInvalidArgument,
                        "The file is " + std::to_string(revision.content.size() >> 20) +
                            " MB; Corvid takes at most " + std::to_string(kMaxRevisionBytes >> 20) +
                            " MB in one revision. Nothing was sent.");
  }

  // ---- the history as a whole ----
  std::vector<SetRecord> ReadSets(std::size_t maxEntries, std::int64_t before) override {
    RequireHistory();
    Writer w;
    w.U64(maxEntries).I64(before);
    return ListResult<SetRecord>(Op::ReadSets, w.Data());
  }
  SetDetail ReadSet(std::int64_t number) override {
    RequireHistory();
    Writer w;
    w.I64(number);
    return Result<SetDetail>(Op::ReadSet, w.Data(), true);
  }
  std::int64_t SetAsOf(std::int64_t time) override {
    RequireHistory();
    Writer w;
    w.I64(time);
    return Guard(conn_->Server(), [&] {
      std::string out = conn_->Call(static_cast<std::uint16_t>(Op::SetAsOf), w.Data(), true);
      Reader r(out);
      std::int64_t n = r.I64();
      r.End();
      return n;
    });
  }
  std::vector<StateEntry> ReadState(std::int64_t number, std::int64_t subprojectId) override {
    RequireHistory();
    Writer w;
    w.I64(number).I64(subprojectId);
    return ListResult<StateEntry>(Op::ReadState, w.Data());
  }
  LabelRecord AddLabel(const Actor&, const std::string& name, const std::string& comment,
                       std::int64_t subprojectId) override {
    RequireHistory();
    RefuseInSet();
    Writer w;
    w.Str(name).Str(comment).I64(subprojectId);
    return Result<LabelRecord>(Op::AddLabel, w.Data(), false);
  }
  void RemoveLabel(const Actor&, const std::string& name) override {
    RequireHistory();
    RefuseInSet();
    Writer w;
    w.Str(name);
    Done(Op::RemoveLabel, w);
  }
  std::vector<LabelRecord> ReadLabels() override {
    RequireHistory();
    return ListResult<LabelRecord>(Op::ReadLabels, {});
  }
  std::vector<StateEntry> ReadLabelState(const std::string& name) override {
    RequireHistory();
    Writer w;
    w.Str(name);
    return ListResult<StateEntry>(Op::ReadLabelState, w.Data());
  }
  bool HasHistory() const { return conn_->Version() >= kHistoryProtocolVersion; }
  void RequireHistory() const {
    if (!HasHistory())
      ThrowScmException(kScmErrInvalidArgument,
                        "Server " + conn_->Server().Name() +
                            " is too old for change sets and labels of the project.");
  }
  void RefuseInSet() const {
    if (inSet_)
      ThrowScmException(kScmErrInvalidArgument,
                        "A label names what the project holds: it cannot be made or removed "
                        "inside a change set.");
  }

  bool SetsLandWhole() const override { return conn_->Version() >= 2; }
  bool Batching() const { return inSet_ && SetsLandWhole(); }
  static std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }
  static RevisionRecord Provisional(const Actor& actor, FileRecord& file,
                                    const NewRevision& revision) {
    RevisionRecord r;
    r.fileId = file.id;
    r.number = file.tipNumber + 1;
    r.author = actor.name;
    r.time = NowSeconds();
    r.comment = revision.comment;
    r.label = revision.label;
    r.permanent = revision.permanent;
    const bool looksText = delta::LooksLikeText(revision.content);
    r.omega = revision.forceOmega || !looksText;
    r.size = revision.content.size();
    r.hash = text::Sha256Hex(revision.content);
    file.tipNumber = r.number;
    file.tipHash = r.hash;
    file.tipSize = r.size;
    file.tipTime = r.time;
    file.binary = !looksText;
    return r;
  }
  void Spool(Op op, const std::vector<std::string_view>& pieces) {
    Guard(conn_->Server(), [&] {
      if (!set_.spool)
        set_.spool = std::make_unique<SpoolFile>(SpoolFile::TempFolder());
      std::size_t size = 0;
      for (std::string_view p : pieces)
        size += p.size();
      Writer item;
      item.U16(static_cast<std::uint16_t>(op)).U32(static_cast<std::uint32_t>(size));
      set_.spool->Append(item.Data());
      for (std::string_view p : pieces)
        set_.spool->Append(p);
    });
    set_.ops.push_back(op);
  }
  void Spool(Op op, const Writer& w) { Spool(op, std::vector<std::string_view>{w.Data()}); }
  void Queue(Op op, const WithContent& a, const FileRecord& after,
             std::optional<RevisionRecord> rev) {
    Spool(op, a.Pieces());
    set_.files[after.id] = after;
    if (rev)
      set_.revisions[after.id].push_back(*rev);
  }
  void Queue(Op op, Writer& w, const FileRecord& after, std::optional<RevisionRecord> rev) {
    Spool(op, w);
    set_.files[after.id] = after;
    if (rev)
      set_.revisions[after.id].push_back(*rev);
  }

  // The changes of the open set, and the files as it leaves them.
  struct PendingSet {
    std::vector<Op> ops;
    std::unique_ptr<SpoolFile> spool;  // each change: its code, length and arguments
    // The latest record by file id, with negative ids for additions.
    std::map<std::int64_t, FileRecord> files;
    std::map<std::int64_t, std::vector<RevisionRecord>> revisions;
    std::set<std::int64_t> removed;
    std::uint32_t added = 0;
  };
  PendingSet set_;
  SetOutcome outcome_;
  std::string lastSetId_;
  std::map<std::int64_t, FileRecord> seen_;  // the files' records as last read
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
  a.pinnedKey = c.ServerKeyFingerprint();
  a.pins = c.ProjectPins();
  a.allowUnauthenticated = c.AllowUnauthenticated();
  if (ScmServerTrust* trust = ScmGetServerTrust()) {
    a.trustNewKey = [trust, c](const std::string& fingerprint, std::string& refusal) {
      return trust->TrustNewServer(c, fingerprint, refusal);
    };
    a.howToAcceptKey = [trust, c](const std::string& fingerprint) {
      return trust->HowToAcceptKey(c, fingerprint);
    };
    // The record as the connection has it now, for the host to keep.
    auto record = std::make_shared<ScmServerConnection>(c);
    a.pinned = [trust, record](const std::string& key, const std::map<std::string, int>& pins) {
      if (!key.empty())
        record->SetServerKeyFingerprint(key);
      record->SetProjectPins(pins);
      trust->Pinned(*record);
    };
  }
  return a;
}

std::unique_ptr<Repository> OpenRemoteRepository(const ScmServerDadorer& sd,
                                                 const std::string& userName,
                                                 const std::string& password) {
  ServerAddress server = AddressOf(sd.ServerConnectionInfo());
  return Guard(server, [&]() -> std::unique_ptr<Repository> {
    auto conn = std::make_unique<ClientConnection>(server, false);
    // Log on comes before the repository is built, since its constructor already asks for the
    // folders.
    conn->LogOn(sd.ServerDadorerName(), userName, password);
    return std::make_unique<RemoteRepository>(sd, std::move(conn));
  });
}

std::unique_ptr<Repository> OpenRemoteRepositoryWithTicket(const ScmServerDadorer& sd,
                                                           const std::string& userName,
                                                           const std::string& ticketId,
                                                           const std::string& secret) {
  ServerAddress server = AddressOf(sd.ServerConnectionInfo());
  return Guard(server, [&]() -> std::unique_ptr<Repository> {
    auto conn = std::make_unique<ClientConnection>(server, true);
    conn->LogOnWithTicket(sd.ServerDadorerName(), userName, ticketId, secret);
    return std::make_unique<RemoteRepository>(sd, std::move(conn));
  });
}

std::unique_ptr<Repository> CreateRemoteRepository(const ScmServerDadorer& sd,
                                                   const ProjectRecord& project,
                                                   const std::string& userName,
                                                   const std::string& password) {
  ServerAddress server = AddressOf(sd.ServerConnectionInfo());
  return Guard(server, [&]() -> std::unique_ptr<Repository> {
    // A project that does not exist yet cannot be asked whether it wants encryption, so the new
    // record decides.
    auto conn = std::make_unique<ClientConnection>(server, project.encrypt);
    if (project.encrypt)
      ProjectMemory::RememberEncryption(server, sd.ServerDadorerName());
    Writer w;
    w.Str(sd.ServerDadorerName()).Str(sd.ServerDadorerFileName());
    Put(w, project);
    w.Str(userName);
    Put(w, NewVerifier(password));
    // The project must exist before anyone can log on to it. If the log on then fails, the caller
    // gets the error, but nothing here takes the creation back.
    conn->Call(static_cast<std::uint16_t>(Op::CreateProject), w.Data(), false);
    conn->LogOn(sd.ServerDadorerName(), userName, password);
    return std::make_unique<RemoteRepository>(sd, std::move(conn));
  });
}

void ListRemoteProjects(const ScmServerConnection& connection,
                        std::vector<std::unique_ptr<ScmServerDadorer>>& out) {
  ServerAddress server = AddressOf(connection);
  Guard(server, [&] {
    // No log on is needed: ListProjects is one of the operations allowed before it. The connection
    // lives only for this one request.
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
  // The cast gives null for any other kind of repository, and so does this function. Otherwise the
  // repository keeps ownership of the connection.
  auto* remote = dynamic_cast<RemoteRepository*>(&repository);
  return remote ? &remote->Connection() : nullptr;
}

void SetVerifierIterationsForTests(unsigned iterations) {
  // Passing 0 brings the default count back.
  g_iterations = iterations;
}

}  // namespace dadorer::remote

// The hooks are installed when this object is part of the program; the
// project library's build makes sure it is (see CMakeLists.txt).
extern "C" {
int corvid_remote_hooks_anchor = [] {
  dadorer::RemoteHooks hooks;
  hooks.open = &dadorer::remote::OpenRemoteRepository;
  hooks.openWithTicket = &dadorer::remote::OpenRemoteRepositoryWithTicket;
  hooks.create = &dadorer::remote::CreateRemoteRepository;
  hooks.list = &dadorer::remote::ListRemoteProjects;
  dadorer::RegisterRemoteHooks(hooks);
  return 1;
}();
}  // extern "C"
