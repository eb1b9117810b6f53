// The wire form of the repository's records and the operations a logged-on
// client may ask for. Client and server share it, so both read exactly
// what the other writes; every field is read through the bounded Reader.
#pragma once

#include <cstdint>

#include "remote/Wire.h"
#include "remote/Scram.h"
#include "store/Repository.h"

namespace dadorer::remote {

enum class Op : std::uint16_t {
  // Before log on.
  ListProjects = 1,
  CreateProject = 2,
  ProjectInfo = 3,  // whether a project wants encrypted transmissions
  // After log on.
  ReadProject = 10,
  WriteProject = 11,
  ReadUsers = 12,
  AddUser = 13,
  WriteUser = 14,
  SetPassword = 15,
  ReadSubprojects = 16,
  ReadSubproject = 17,
  AddSubproject = 18,
  WriteSubproject = 19,
  ReadFiles = 20,
  ReadFile = 21,
  AddFile = 22,
  CheckIn = 23,
  ReadRevisions = 24,
  ReadRevisionContent = 25,
  Lock = 26,
  Unlock = 27,
  RemoveFile = 28,
  ReadAudit = 29,
  CurrentSerial = 30,
  ChangesSince = 31,
  Folders = 32,
  BreakLock = 33,
  // From protocol version 2: a change set's operations (each an operation
  // code and its arguments, as sent alone), applied in one transaction,
  // whole or not at all; the answer holds each one's results in order.
  // An AddFile's file is named by later operations of the set as -n (the
  // set's n-th AddFile).
  ApplyChangeSet = 34,
  // From protocol version 3: a change set named by the client (a random
  // identity), its length in operations, then the operations as in
  // ApplyChangeSet; it may travel in pieces of any number. The server keeps
  // it on its disk until the whole of it has come, and only then applies it.
  CommitSet = 35,
  // From protocol version 3: whether the set of this identity reached the
  // project (when the answer to CommitSet was lost).
  SetLanded = 36,
  // From protocol version 3: the project's history as a whole (change
  // sets, labels of the project, states as of either). The records are in
  // remote/HistoryRecords.h.
  ReadHistory = 40,  // a file's revisions, each with its set
  ReadSets = 41,
  ReadSet = 42,
  SetAsOf = 43,
  ReadState = 44,
  AddLabel = 45,
  RemoveLabel = 46,
  ReadLabels = 47,
  ReadLabelState = 48,
  // From protocol version 4: the newest revision of every live file of a
  // subproject (each with its set), one answer for a whole file list.
  ReadTipRevisions = 49,
  // Tickets, a log-on kept between a client's runs (any version; a server
  // that does not know them refuses the operation, and the client logs on
  // with the password). A ticket is a secret the client draws; the server
  // keeps only a SCRAM verifier of it and proves it knows that verifier in
  // the same exchange as a password log-on, so the secret itself never
  // crosses the wire. UseTicket (before log on, encrypted connections only):
  // the next log-on proves this ticket's secret; answers whether the
  // server knows it. IssueTicket (after a log-on with the password): the
  // verifier and the seconds wanted; answers the ticket's id and expiry.
  // RevokeTicket: the id; answers whether there was one of this user's.
  UseTicket = 60,
  IssueTicket = 61,
  RevokeTicket = 62,
};
// The oldest protocol version that has the history operations.
constexpr std::uint16_t kHistoryProtocolVersion = 3;
// The oldest that reads a subproject's tip revisions together.
constexpr std::uint16_t kTipsProtocolVersion = 4;
const char* OpName(std::uint16_t op);

// The longest texts a record carries, in bytes: names, folders, hashes and
// lock notes; comments, descriptions, lists and commands. A longer one is
// refused when read.
constexpr std::uint32_t kMaxRecordName = 4096;
constexpr std::uint32_t kMaxRecordText = 1u << 20;

void Put(Writer& w, const ProjectRecord& r);
void Get(Reader& r, ProjectRecord& v);
void Put(Writer& w, const UserRecord& r);
void Get(Reader& r, UserRecord& v);
void Put(Writer& w, const SubprojectRecord& r);
void Get(Reader& r, SubprojectRecord& v);
void Put(Writer& w, const FileRecord& r);
void Get(Reader& r, FileRecord& v);
void Put(Writer& w, const RevisionRecord& r);
void Get(Reader& r, RevisionRecord& v);
void Put(Writer& w, const AuditRecord& r);
void Get(Reader& r, AuditRecord& v);
void Put(Writer& w, const NewRevision& r);
// A revision's fields after its content (Put is the content's length and
// bytes, then these): lets a sender pass the content on without a copy.
void PutAfterContent(Writer& w, const NewRevision& r);
void GetAfterContent(Reader& r, NewRevision& v);
void Get(Reader& r, NewRevision& v);
void Put(Writer& w, const CheckInResult& r);
void Get(Reader& r, CheckInResult& v);
void Put(Writer& w, const ChangeSet& r);
void Get(Reader& r, ChangeSet& v);
void Put(Writer& w, const ScramVerifier& r);
void Get(Reader& r, ScramVerifier& v);

// Lists of records: a count, then each record. The count is checked
// against what is left of the frame first.
template <class T>
void PutList(Writer& w, const std::vector<T>& list) {
  w.U32(static_cast<std::uint32_t>(list.size()));
  for (const auto& item : list)
    Put(w, item);
}
template <class T>
std::vector<T> GetList(Reader& r) {
  std::uint32_t n = r.U32();
  if (n > r.Left())
    throw ProtocolError("a list longer than its frame");
  // Grown as the records decode, not set aside for the count: a record
  // takes far more room in memory than its shortest encoding in the frame.
  std::vector<T> out;
  for (std::uint32_t i = 0; i < n; ++i)
    Get(r, out.emplace_back());
  return out;
}

// Server responses: status 0 and the results, or status 1 and a refusal.
constexpr std::uint8_t kStatusOk = 0;
constexpr std::uint8_t kStatusRefused = 1;

}  // namespace dadorer::remote
