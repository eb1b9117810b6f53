#include <gcrypt.h>
#include <sqlite3.h>

#include <atomic>
#include <mutex>

#include "dadorer/Dadorer.h"
#include "dadorer/ScmTesting.h"
#include "store/Password.h"

namespace {
std::once_flag g_once;
std::atomic<bool> g_started{false};
bool g_ready = false;
}  // namespace

// Runs at the library's first use, never from a DLL's entry point: both the
// cryptography library and SQLite set up locks, memory and (libgcrypt) a
// random pool, which must not happen under the loader lock. std::call_once
// makes threads that meet here together wait for one start.
bool InitPapiFromDll() {
  std::call_once(g_once, [] {
    dadorer::password::EnsureCrypto();
    g_ready = sqlite3_initialize() == SQLITE_OK;
    g_started = true;
  });
  return g_ready;
}

namespace dadorer::testing {
bool EngineStarted() {
  return g_started.load() || gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P);
}
}  // namespace dadorer::testing
