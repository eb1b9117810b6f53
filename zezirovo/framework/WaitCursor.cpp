/*
 * Swaps the wait cursor in and out and counts the instances not yet ended on each thread, so that
 * the static calls can tell whether one is active.
 */
#include "framework/WaitCursor.h"

namespace fw {

namespace {
thread_local int t_depth = 0;
HCURSOR WaitShape() {
  return LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
}
}  // namespace

WaitCursor::WaitCursor() {
  m_previous = SetCursor(WaitShape());
  m_active = true;
  ++t_depth;
}

WaitCursor::~WaitCursor() {
  End();
}

void WaitCursor::Restore() {
  if (m_active)
    SetCursor(WaitShape());
}

void WaitCursor::End() {
  // The destructor calls End again after an early End; without this test t_depth would drop twice.
  if (!m_active)
    return;
  m_active = false;
  --t_depth;
  SetCursor(m_previous);
}

bool WaitCursor::Active() {
  return t_depth > 0;
}

void WaitCursor::RestoreIfActive() {
  if (t_depth > 0)
    SetCursor(WaitShape());
}

}  // namespace fw
