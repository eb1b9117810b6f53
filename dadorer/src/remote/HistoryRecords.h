// The wire form of the project's history as a whole: change sets, their
// entries, labels of the project and the entries of a state. Read through
// the bounded Reader like every other record.
#pragma once

#include "remote/Records.h"

namespace dadorer::remote {

void Put(Writer& w, const SetRecord& r);
void Get(Reader& r, SetRecord& v);
void Put(Writer& w, const SetEntry& r);
void Get(Reader& r, SetEntry& v);
void Put(Writer& w, const SetDetail& r);
void Get(Reader& r, SetDetail& v);
void Put(Writer& w, const LabelRecord& r);
void Get(Reader& r, LabelRecord& v);
void Put(Writer& w, const StateEntry& r);
void Get(Reader& r, StateEntry& v);
// A revision with its set (ReadHistory's list).
struct RevisionInSet {
  RevisionRecord revision;
};
void Put(Writer& w, const RevisionInSet& r);
void Get(Reader& r, RevisionInSet& v);

}  // namespace dadorer::remote
