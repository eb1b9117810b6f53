#include "fileops/PressChangeSet.h"

#include "framework/EntryFrame.h"
#include "session/Globals.h"

PressChangeSet::~PressChangeSet() {
  if (!m_bOpen || !m_pProject)
    return;
  try {
    m_pProject->AbandonChangeSet(&ProductNotify);
  } catch (...) {
    fw::DiscardCurrentException();
  }
}

void PressChangeSet::Open() {
  if (m_bOpen || !m_pProject)
    return;
  m_pProject->BeginChangeSet(&ProductNotify);
  m_bOpen = true;
}

void PressChangeSet::Commit() {
  if (!m_bOpen)
    return;
  // Closed before the commit runs: a failed commit leaves no set open.
  m_bOpen = false;
  m_pProject->CommitChangeSet(&ProductNotify);
}
