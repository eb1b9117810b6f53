// Load and unload of ZEZirovo.dll. The process-wide objects are constructed
// by the run time before DLL_PROCESS_ATTACH reaches here and destroyed after
// DLL_PROCESS_DETACH, in the reverse order.
#include <windows.h>

#include "connect/ConnectionRecordTrust.h"
#include "session/IntegrationApp.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      try {
        StartLibrary(instance);
        InstallServerTrust();
      } catch (...) {
        // The entry points treat a missing session as such.
      }
      break;
    case DLL_PROCESS_DETACH:
      try {
        StopLibrary();
      } catch (...) {
      }
      break;
    default:
      break;
  }
  return TRUE;
}
