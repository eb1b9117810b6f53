// The hourglass for long operations. It shows on construction and the cursor
// that was showing before comes back on destruction. Message boxes put the
// wait cursor back after they close while a WaitCursor lives on the thread.
#pragma once

#include <windows.h>

namespace fw {

class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

  // Shows the wait cursor again, e.g. after something changed the cursor.
  void Restore();
  // Puts the previous cursor back before the object ends (idempotent).
  void End();

  // Whether a WaitCursor is active on this thread; RestoreIfActive shows the
  // wait cursor again when one is.
  static bool Active();
  static void RestoreIfActive();

 private:
  HCURSOR m_previous = nullptr;
  bool m_active = false;
};

}  // namespace fw
