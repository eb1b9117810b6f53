// The project's history as a whole through ScmDadorer: change sets, labels
// of the project and the state of a subtree as of a set, date or label.
#include "api/Boundary.h"
#include "api/State.h"
#include "dadorer/ScmDadorer.h"
#include "dadorer/ScmException.h"
#include "dadorer/ScmSubproject.h"

using dadorer::api::Call;
using dadorer::api::In;
using dadorer::api::Out;

namespace {

ScmChangeSetInfo SetInfo(const dadorer::SetRecord& s) {
  return ScmChangeSetInfo{s.number, Out(s.user), ScmDateTime::FromUnixTime(s.time), Out(s.comment)};
}

ScmProjectLabel LabelInfo(const dadorer::LabelRecord& l) {
  return ScmProjectLabel{Out(l.name),    Out(l.comment),
                         Out(l.user),    ScmDateTime::FromUnixTime(l.time),
                         l.subprojectId, l.setNumber};
}

std::vector<ScmStateEntry> StateInfo(const std::vector<dadorer::StateEntry>& list) {
  std::vector<ScmStateEntry> out;
  out.reserve(list.size());
  for (const dadorer::StateEntry& e : list)
    out.push_back(ScmStateEntry{e.fileId, e.subprojectId, Out(e.name), e.revision, e.removed});
  return out;
}

}  // namespace

std::vector<ScmChangeSetInfo> ScmDadorer::ChangeSets(std::size_t maxEntries, std::int64_t before) {
  return Call(nullptr, [&] {
    std::vector<ScmChangeSetInfo> out;
    for (const dadorer::SetRecord& s : State().repo->ReadSets(maxEntries, before))
      out.push_back(SetInfo(s));
    return out;
  });
}

ScmChangeSetDetail ScmDadorer::ReadChangeSet(std::int64_t number) {
  return Call(nullptr, [&] {
    dadorer::SetDetail d = State().repo->ReadSet(number);
    ScmChangeSetDetail out;
    out.set = SetInfo(d.set);
    for (const dadorer::SetEntry& e : d.entries)
      out.entries.push_back(
          ScmChangeSetEntry{e.fileId, e.subprojectId, Out(e.name), e.revision, e.removedTip});
    return out;
  });
}

std::int64_t ScmDadorer::ChangeSetAsOf(const ScmDateTime& date) {
  return Call(nullptr, [&] {
    if (date.IsUnset())
      ThrowScmException(kScmErrInvalidArgument, "A date is required.");
    return State().repo->SetAsOf(date.ToUnixTime());
  });
}

std::vector<ScmStateEntry> ScmDadorer::StateAsOfSet(std::int64_t number,
                                                    ScmSubproject* subproject) {
  return Call(nullptr, [&] {
    if (number < 0)
      ThrowScmException(kScmErrInvalidArgument, "A change set number is 1 or more.");
    return StateInfo(State().repo->ReadState(number, subproject ? subproject->Id() : 0));
  });
}

std::vector<ScmStateEntry> ScmDadorer::StateOfLabel(const std::string& name) {
  return Call(nullptr, [&] { return StateInfo(State().repo->ReadLabelState(In(name))); });
}

std::string ScmDadorer::RevisionContentOf(std::int64_t fileId, int number) {
  return Call(nullptr, [&] { return State().repo->ReadRevisionContent(fileId, number); });
}

std::vector<ScmProjectLabel> ScmDadorer::Labels() {
  return Call(nullptr, [&] {
    std::vector<ScmProjectLabel> out;
    for (const dadorer::LabelRecord& l : State().repo->ReadLabels())
      out.push_back(LabelInfo(l));
    return out;
  });
}

ScmProjectLabel ScmDadorer::AddLabel(ScmNotify* notify, ScmUser* user, const std::string& name,
                                     const std::string& comment, ScmSubproject* subproject) {
  return Call(notify, [&] {
    if (InChangeSet())
      ThrowScmException(kScmErrInvalidArgument,
                        "A label names what the project holds: it "
                        "cannot be made inside a change set.");
    dadorer::Actor actor = State().ActorFor(user);
    return LabelInfo(
        State().repo->AddLabel(actor, In(name), In(comment), subproject ? subproject->Id() : 0));
  });
}

void ScmDadorer::RemoveLabel(ScmNotify* notify, ScmUser* user, const std::string& name) {
  Call(notify, [&] {
    if (InChangeSet())
      ThrowScmException(kScmErrInvalidArgument, "A label cannot be removed inside a change set.");
    dadorer::Actor actor = State().ActorFor(user);
    State().repo->RemoveLabel(actor, In(name));
  });
}
