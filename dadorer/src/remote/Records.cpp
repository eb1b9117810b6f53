#include "remote/Records.h"

#include <cstdint>

namespace dadorer::remote {
namespace {
constexpr std::uint32_t kName = kMaxRecordName;
constexpr std::uint32_t kText = kMaxRecordText;
}  // namespace

const char* OpName(std::uint16_t op) {
  switch (static_cast<Op>(op)) {
    case Op::ListProjects:
      return "ListProjects";
    case Op::CreateProject:
      return "CreateProject";
    case Op::ProjectInfo:
      return "ProjectInfo";
    case Op::UseTicket:
      return "UseTicket";
    case Op::IssueTicket:
      return "IssueTicket";
    case Op::RevokeTicket:
      return "RevokeTicket";
    case Op::ReadProject:
      return "ReadProject";
    case Op::WriteProject:
      return "WriteProject";
    case Op::ReadUsers:
      return "ReadUsers";
    case Op::AddUser:
      return "AddUser";
    case Op::WriteUser:
      return "WriteUser";
    case Op::SetPassword:
      return "SetPassword";
    case Op::ReadSubprojects:
      return "ReadSubprojects";
    case Op::ReadSubproject:
      return "ReadSubproject";
    case Op::AddSubproject:
      return "AddSubproject";
    case Op::WriteSubproject:
      return "WriteSubproject";
    case Op::ReadFiles:
      return "ReadFiles";
    case Op::ReadFile:
      return "ReadFile";
    case Op::AddFile:
      return "AddFile";
    case Op::CheckIn:
      return "CheckIn";
    case Op::ReadRevisions:
      return "ReadRevisions";
    case Op::ReadRevisionContent:
      return "ReadRevisionContent";
    case Op::Lock:
      return "Lock";
    case Op::Unlock:
      return "Unlock";
    case Op::RemoveFile:
      return "RemoveFile";
    case Op::BreakLock:
      return "BreakLock";
    case Op::CommitSet:
      return "CommitSet";
    case Op::SetLanded:
      return "SetLanded";
    case Op::ReadAudit:
      return "ReadAudit";
    case Op::CurrentSerial:
      return "CurrentSerial";
    case Op::ChangesSince:
      return "ChangesSince";
    case Op::Folders:
      return "Folders";
    case Op::ApplyChangeSet:
      return "ApplyChangeSet";
    case Op::ReadHistory:
      return "ReadHistory";
    case Op::ReadTipRevisions:
      return "ReadTipRevisions";
    case Op::ReadSets:
      return "ReadSets";
    case Op::ReadSet:
      return "ReadSet";
    case Op::SetAsOf:
      return "SetAsOf";
    case Op::ReadState:
      return "ReadState";
    case Op::AddLabel:
      return "AddLabel";
    case Op::RemoveLabel:
      return "RemoveLabel";
    case Op::ReadLabels:
      return "ReadLabels";
    case Op::ReadLabelState:
      return "ReadLabelState";
  }
  return "unknown";
}

void Put(Writer& w, const ProjectRecord& r) {
  w.Str(r.name)
      .Str(r.description)
      .Str(r.defaultWorkingDir)
      .Bool(r.useSecurity)
      .Bool(r.auditLog)
      .Bool(r.useMail)
      .Bool(r.useCompression)
      .Bool(r.useKeywordExpansion)
      .Bool(r.timeStampAtCheckOut)
      .Bool(r.encrypt)
      .U32(r.maxDeltaVersions)
      .U32(r.maxOmegaVersions)
      .I32(r.vaultFormat);
}
void Get(Reader& r, ProjectRecord& v) {
  v.name = r.Str(kName);
  v.description = r.Str(kText);
  v.defaultWorkingDir = r.Str(kName);
  v.useSecurity = r.Bool();
  v.auditLog = r.Bool();
  v.useMail = r.Bool();
  v.useCompression = r.Bool();
  v.useKeywordExpansion = r.Bool();
  v.timeStampAtCheckOut = r.Bool();
  v.encrypt = r.Bool();
  v.maxDeltaVersions = r.U32();
  v.maxOmegaVersions = r.U32();
  v.vaultFormat = r.I32();
}

void Put(Writer& w, const UserRecord& r) {
  w.I64(r.id).Str(r.name).Str(r.mailName).Bool(r.administrator).Bool(r.forcePasswordChange);
}
void Get(Reader& r, UserRecord& v) {
  v.id = r.I64();
  v.name = r.Str(kName);
  v.mailName = r.Str(kName);
  v.administrator = r.Bool();
  v.forcePasswordChange = r.Bool();
}

void Put(Writer& w, const SubprojectRecord& r) {
  w.I64(r.id)
      .I64(r.parentId)
      .Str(r.name)
      .Str(r.workingDir)
      .Bool(r.forceDefaultWorkDir)
      .Str(r.buildCommand)
      .Str(r.testCommand)
      .Bool(r.useExcludeList)
      .Str(r.excludeList);
}
void Get(Reader& r, SubprojectRecord& v) {
  v.id = r.I64();
  v.parentId = r.I64();
  v.name = r.Str(kName);
  v.workingDir = r.Str(kName);
  v.forceDefaultWorkDir = r.Bool();
  v.buildCommand = r.Str(kText);
  v.testCommand = r.Str(kText);
  v.useExcludeList = r.Bool();
  v.excludeList = r.Str(kText);
}

void Put(Writer& w, const FileRecord& r) {
  // The lock is written as four fields at the end whether or not the file is locked; a user id of
  // 0 means that nobody holds it.
  w.I64(r.id)
      .I64(r.subprojectId)
      .Str(r.name)
      .Str(r.workFolder)
      .Bool(r.removed)
      .U32(r.maxDeltaVersions)
      .U32(r.maxOmegaVersions)
      .Bool(r.binary)
      .I32(r.tipNumber)
      .Str(r.tipHash.str())
      .U64(r.tipSize)
      .I64(r.tipTime)
      .I64(r.lock.userId)
      .Str(r.lock.userName)
      .Str(r.lock.note)
      .I64(r.lock.time);
}
void Get(Reader& r, FileRecord& v) {
  v.id = r.I64();
  v.subprojectId = r.I64();
  v.name = r.Str(kName);
  v.workFolder = r.Str(kName);
  v.removed = r.Bool();
  v.maxDeltaVersions = r.U32();
  v.maxOmegaVersions = r.U32();
  v.binary = r.Bool();
  v.tipNumber = r.I32();
  v.tipHash = r.StrView(kName);
  v.tipSize = r.U64();
  v.tipTime = r.I64();
  v.lock.userId = r.I64();
  v.lock.userName = r.Str(kName);
  v.lock.note = r.Str(kText);
  v.lock.time = r.I64();
}

void Put(Writer& w, const RevisionRecord& r) {
  w.I64(r.id)
      .I64(r.fileId)
      .I32(r.number)
      .Str(r.author)
      .I64(r.time)
      .Str(r.comment)
      .Str(r.label)
      .Bool(r.permanent)
      .Bool(r.omega)
      .U64(r.size)
      .Str(r.hash);
}
void Get(Reader& r, RevisionRecord& v) {
  v.id = r.I64();
  v.fileId = r.I64();
  v.number = r.I32();
  v.author = r.Str(kName);
  v.time = r.I64();
  v.comment = r.Str(kText);
  v.label = r.Str(kName);
  v.permanent = r.Bool();
  v.omega = r.Bool();
  v.size = r.U64();
  v.hash = r.Str(kName);
}

void Put(Writer& w, const AuditRecord& r) {
  w.I64(r.serial).I64(r.time).Str(r.user).Str(r.action).Str(r.entity).Str(r.detail);
}
void Get(Reader& r, AuditRecord& v) {
  v.serial = r.I64();
  v.time = r.I64();
  v.user = r.Str(kName);
  v.action = r.Str(kName);
  v.entity = r.Str(kText);
  v.detail = r.Str(kText);
}

void Put(Writer& w, const NewRevision& r) {
  w.Str(r.content);
  PutAfterContent(w, r);
}
void PutAfterContent(Writer& w, const NewRevision& r) {
  w.Str(r.comment)
      .Str(r.label)
      // From protocol version 2 the tip the check-in was made against (0:
      // any); before, a date the server never took.
      .I64(r.expectedTip)
      .Bool(r.permanent)
      .Bool(r.forceOmega)
      .Bool(r.duplicateOk);
}
void Get(Reader& r, NewRevision& v) {
  v.content = r.Str(static_cast<std::uint32_t>(kMaxRevisionBytes));
  GetAfterContent(r, v);
}
void GetAfterContent(Reader& r, NewRevision& v) {
  v.comment = r.Str(kText);
  v.label = r.Str(kName);
  std::int64_t tip = r.I64();
  v.expectedTip = tip > 0 && tip <= INT32_MAX ? static_cast<int>(tip) : 0;
  v.permanent = r.Bool();
  v.forceOmega = r.Bool();
  v.duplicateOk = r.Bool();
}

void Put(Writer& w, const CheckInResult& r) {
  // The two records follow each other with nothing between them, so the file has to come first
  // here and in Get.
  Put(w, r.file);
  Put(w, r.revision);
}
void Get(Reader& r, CheckInResult& v) {
  Get(r, v.file);
  Get(r, v.revision);
}

void Put(Writer& w, const ChangeSet& r) {
  // The count goes ahead of the changes because Get checks it and sizes its vector before it reads
  // the first one.
  w.I64(r.serial).Bool(r.reloadAll).U32(static_cast<std::uint32_t>(r.changes.size()));
  for (const auto& c : r.changes)
    w.U8(static_cast<std::uint8_t>(c.kind)).I64(c.id);
}
void Get(Reader& r, ChangeSet& v) {
  v.serial = r.I64();
  v.reloadAll = r.Bool();
  std::uint32_t n = r.U32();
  // A change takes 9 bytes, one for the kind and eight for the id, so 90 bytes left allow at most
  // 10 changes. The check must stay ahead of resize, which would otherwise set aside memory for
  // whatever count the peer sent.
  if (n > r.Left() / 9)
    throw ProtocolError("a list longer than its frame");
  v.changes.resize(n);
  for (auto& c : v.changes) {
    std::uint8_t kind = r.U8();
    // Tested as a plain number before the cast, so that no kind above File gets into the record.
    if (kind > Change::File)
      throw ProtocolError("unknown kind of change");
    c.kind = static_cast<Change::Kind>(kind);
    c.id = r.I64();
  }
}

void Put(Writer& w, const ScramVerifier& r) {
  w.Str(r.salt).U32(r.iterations).Str(r.storedKey).Str(r.serverKey);
}
void Get(Reader& r, ScramVerifier& v) {
  v.salt = r.Str(64);
  v.iterations = r.U32();
  v.storedKey = r.Str(64);
  v.serverKey = r.Str(64);
  // The keys must be exactly 32 bytes, the size of a SHA-256 result, and the salt 8 to 64, the
  // upper end coming from the read limit above. The iteration count is held between two bounds:
  // too few make a password cheap to guess, too many make each log on slow.
  if (v.salt.size() < 8 || v.storedKey.size() != 32 || v.serverKey.size() != 32 ||
      v.iterations < kMinScramIterations || v.iterations > kMaxScramIterations)
    throw ProtocolError("an unacceptable password verifier");
}

}  // namespace dadorer::remote
