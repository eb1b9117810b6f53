/*
 * Counts nested updates: only the outermost EndUpdate commits, while a single CancelUpdate resets
 * every level and discards what is pending.
 */
#include "dadorer/ScmEntity.h"

#include "api/Boundary.h"

ScmEntity::~ScmEntity() = default;

void ScmEntity::BeginUpdate() {
  ++m_nUpdateDepth;
}

void ScmEntity::EndUpdate() {
  if (m_nUpdateDepth == 0)
    return;
  if (--m_nUpdateDepth == 0)
    dadorer::api::Call(nullptr, [&] { CommitPending(); });
}

void ScmEntity::CancelUpdate() {
  m_nUpdateDepth = 0;
  dadorer::api::Call(nullptr, [&] { DiscardPending(); });
}
