// A stored revision as the public classes hand it out.
#pragma once

#include "api/Boundary.h"
#include "dadorer/ScmTypes.h"
#include "store/Repository.h"

namespace dadorer::api {

inline ScmRevisionInfo RevisionInfoOf(const RevisionRecord& r) {
  return ScmRevisionInfo{r.number,       Out(r.author), ScmDateTime::FromUnixTime(r.time),
                         Out(r.comment), Out(r.label),  r.permanent,
                         r.omega,        r.size,        r.hash,
                         r.setNumber};
}

}  // namespace dadorer::api
