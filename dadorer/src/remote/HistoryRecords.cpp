#include "remote/HistoryRecords.h"

namespace dadorer::remote {
namespace {
constexpr std::uint32_t kName = kMaxRecordName;
constexpr std::uint32_t kText = kMaxRecordText;
}  // namespace

void Put(Writer& w, const SetRecord& r) {
  w.I64(r.number).Str(r.user).I64(r.time).Str(r.comment);
}
void Get(Reader& r, SetRecord& v) {
  v.number = r.I64();
  v.user = r.Str(kName);
  v.time = r.I64();
  v.comment = r.Str(kText);
}

void Put(Writer& w, const SetEntry& r) {
  w.I64(r.fileId).I64(r.subprojectId).Str(r.name).I32(r.revision).I32(r.removedTip);
}
void Get(Reader& r, SetEntry& v) {
  v.fileId = r.I64();
  v.subprojectId = r.I64();
  v.name = r.Str(kName);
  v.revision = r.I32();
  v.removedTip = r.I32();
}

void Put(Writer& w, const SetDetail& r) {
  Put(w, r.set);
  PutList(w, r.entries);
}
void Get(Reader& r, SetDetail& v) {
  Get(r, v.set);
  v.entries = GetList<SetEntry>(r);
}

void Put(Writer& w, const LabelRecord& r) {
  w.Str(r.name).Str(r.comment).Str(r.user).I64(r.time).I64(r.subprojectId).I64(r.setNumber);
}
void Get(Reader& r, LabelRecord& v) {
  v.name = r.Str(kName);
  v.comment = r.Str(kText);
  v.user = r.Str(kName);
  v.time = r.I64();
  v.subprojectId = r.I64();
  v.setNumber = r.I64();
}

void Put(Writer& w, const StateEntry& r) {
  w.I64(r.fileId).I64(r.subprojectId).Str(r.name).I32(r.revision).Bool(r.removed);
}
void Get(Reader& r, StateEntry& v) {
  v.fileId = r.I64();
  v.subprojectId = r.I64();
  v.name = r.Str(kName);
  v.revision = r.I32();
  v.removed = r.Bool();
}

void Put(Writer& w, const RevisionInSet& r) {
  Put(w, r.revision);
  w.I64(r.revision.setNumber);
}
void Get(Reader& r, RevisionInSet& v) {
  Get(r, v.revision);
  v.revision.setNumber = r.I64();
}

}  // namespace dadorer::remote
