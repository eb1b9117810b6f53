// A recursive lock and the scoped object that holds it.
#pragma once

#include <windows.h>

namespace fw {

// A Win32 critical section: the thread that holds it may take it again and
// must release it as often.
class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&m_section); }
  ~CriticalSection() { DeleteCriticalSection(&m_section); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Lock() { EnterCriticalSection(&m_section); }
  bool TryLock() { return TryEnterCriticalSection(&m_section) != FALSE; }
  void Unlock() { LeaveCriticalSection(&m_section); }

 private:
  CRITICAL_SECTION m_section;
};

// Locks the given lock when made and unlocks it when it ends, also when an
// exception passes.
class LockGuard {
 public:
  explicit LockGuard(CriticalSection& lock) : m_lock(lock) { m_lock.Lock(); }
  ~LockGuard() { m_lock.Unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  CriticalSection& m_lock;
};

}  // namespace fw
