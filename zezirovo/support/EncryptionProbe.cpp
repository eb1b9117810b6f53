#include "support/EncryptionProbe.h"

#include <windows.h>

namespace {

// Process-wide, zero at load.
bool g_probed = false;
bool g_available = false;
int g_probeCount = 0;

// The entry points of the system's cryptographic interface that encrypted
// transmissions need, in the order they are looked up.
FARPROC g_cryptEntryPoints[9] = {};
constexpr const char* kCryptEntryPointNames[9] = {
    "CryptAcquireContextA", "CryptReleaseContext", "CryptDeriveKey",
    "CryptDestroyKey",      "CryptCreateHash",     "CryptHashData",
    "CryptDestroyHash",     "CryptEncrypt",        "CryptDecrypt"};

bool Probe(const char* moduleName, const char* const* names, size_t count, FARPROC* found) {
  bool loadedHere = false;
  HMODULE module = GetModuleHandleA(moduleName);
  if (!module) {
    module = LoadLibraryA(moduleName);
    loadedHere = module != nullptr;
  }
  if (!module)
    return false;
  bool all = true;
  for (size_t i = 0; i < count; ++i) {
    FARPROC entry = GetProcAddress(module, names[i]);
    if (found)
      found[i] = entry;
    all = all && entry != nullptr;
  }
  // A module with every entry point stays loaded for the life of the
  // process; one the probe loaded for nothing goes again.
  if (!all && loadedHere)
    FreeLibrary(module);
  return all;
}

}  // namespace

bool IsEncryptionAvailable() {
  if (!g_probed) {
    g_probed = true;
    ++g_probeCount;
    g_available = Probe("ADVAPI32.DLL", kCryptEntryPointNames, 9, g_cryptEntryPoints);
  }
  return g_available;
}

int EncryptionProbeCount() {
  return g_probeCount;
}

bool ProbeModuleForEntryPoints(const char* moduleName, std::initializer_list<const char*> names) {
  return Probe(moduleName, names.begin(), names.size(), nullptr);
}
