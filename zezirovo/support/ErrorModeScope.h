// Switches the system's critical-error boxes off (a drive without a disk
// fails quietly) for the life of the object, then puts back the mode the
// process had, which may be the host's own.
#pragma once

#include <windows.h>

class ErrorModeScope {
 public:
  ErrorModeScope() : m_previous(SetErrorMode(SEM_FAILCRITICALERRORS)) {
    SetErrorMode(m_previous | SEM_FAILCRITICALERRORS);
  }
  ~ErrorModeScope() { SetErrorMode(m_previous); }
  ErrorModeScope(const ErrorModeScope&) = delete;
  ErrorModeScope& operator=(const ErrorModeScope&) = delete;

 private:
  UINT m_previous;
};
