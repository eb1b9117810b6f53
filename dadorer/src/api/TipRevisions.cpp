// A subproject's last check-ins, read together.
#include <unordered_map>

#include "api/Boundary.h"
#include "api/RevisionInfo.h"
#include "api/State.h"
#include "dadorer/ScmSubproject.h"

using dadorer::api::Call;
using dadorer::api::FileState;

std::vector<std::pair<ScmFile*, ScmRevisionInfo>> ScmSubproject::TipRevisions() {
  return Call(nullptr, [&] {
    auto& project = m_pDadorer->State();
    if (!m_state->filesLoaded)
      project.LoadFiles(this);
    std::unordered_map<std::int64_t, ScmFile*> byId;
    for (ScmFile* f : m_state->files)
      if (!FileState::Of(f).rec.removed)
        byId[FileState::Of(f).rec.id] = f;
    std::vector<std::pair<ScmFile*, ScmRevisionInfo>> out;
    for (const dadorer::RevisionRecord& r : project.repo->ReadTipRevisions(m_state->rec.id)) {
      // A file added since the files were read is left to the next listing.
      auto it = byId.find(r.fileId);
      if (it != byId.end())
        out.emplace_back(it->second, dadorer::api::RevisionInfoOf(r));
    }
    return out;
  });
}
