/*
 * Loads a DLL at run time and turns its exported names into typed function pointers. Load works on
 * a local table and copies it into the members only once each lookup has succeeded, so a caller
 * sees either a full set of pointers or none. Unload is the way back to the empty state, and Load
 * begins with it. The pointers lead into the module's code, so they may be called only while it
 * stays loaded.
 */
#include "ZezirovoLibrary.h"

namespace idehost {
namespace {

// A failed lookup leaves the slot as it was and adds the name to the list, so one run reports all
// absent exports, as in "GetFile, GetFileTest".
template <typename Fn>
void Bind(HMODULE m, const char* name, Fn& slot, std::string& missing) {
  FARPROC p = GetProcAddress(m, name);
  if (!p) {
    missing += missing.empty() ? "" : ", ";
    missing += name;
    return;
  }
  // The step through a plain function pointer type avoids a direct cast between unlike signatures.
  // The compiler cannot check that Fn matches the real export.
  slot = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
}

std::string SystemMessage(DWORD code) {
  char buf[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buf, sizeof buf, nullptr);
  // System texts end in a line break, which would split the message: code 126 becomes "The
  // specified module could not be found. (error 126)".
  while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' '))
    buf[--n] = '\0';
  return n ? std::string(buf) + " (error " + std::to_string(code) + ")"
           : "error " + std::to_string(code);
}

}  // namespace

// Load does not read this list: a new entry point needs a line here, a field in the struct and its
// own IDEHOST_BIND.
const std::vector<std::string>& ZezirovoLibrary::Names() {
  static const std::vector<std::string> names = {"CDelCreateDadorer",
                                                 "CDelOpenDadorer",
                                                 "CDelCloseDadorer",
                                                 "CDelDadorerOpening",
                                                 "CDelDadorerOpened",
                                                 "CDelDadorerClosing",
                                                 "CDelDadorerChange",
                                                 "CDelFileOpening",
                                                 "CDelFileOpened",
                                                 "CDelFileClosing",
                                                 "CDelAddToDadorer",
                                                 "CDelRemovedFromDadorer",
                                                 "CDelCheckIn",
                                                 "CDelCheckOut",
                                                 "CDelSelectSubproject",
                                                 "CDelShutDown",
                                                 "CDelTestExistenceOfSession",
                                                 "CDelCorvid",
                                                 "GetFile",
                                                 "GetFileTest"};
  return names;
}

bool ZezirovoLibrary::Load(const std::string& path, std::string& error) {
  // The former library goes first, so a failed Load leaves none loaded, not the old one.
  Unload();
  // No "insert a disk" boxes from the system when the file is absent.
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE m = LoadLibraryA(path.c_str());
  // Taken at once, since the next system call may overwrite the error code.
  DWORD code = GetLastError();
  SetErrorMode(oldMode);
  if (!m) {
    error = "cannot load " + path + ": " + SystemMessage(code);
    return false;
  }
  ZezirovoEntryPoints e;
  std::string missing;
// One token gives both the export's text and the field, so the two cannot drift apart.
#define IDEHOST_BIND(name) Bind(m, #name, e.name, missing)
  IDEHOST_BIND(CDelCreateDadorer);
  IDEHOST_BIND(CDelOpenDadorer);
  IDEHOST_BIND(CDelCloseDadorer);
  IDEHOST_BIND(CDelDadorerOpening);
  IDEHOST_BIND(CDelDadorerOpened);
  IDEHOST_BIND(CDelDadorerClosing);
  IDEHOST_BIND(CDelDadorerChange);
  IDEHOST_BIND(CDelFileOpening);
  IDEHOST_BIND(CDelFileOpened);
  IDEHOST_BIND(CDelFileClosing);
  IDEHOST_BIND(CDelAddToDadorer);
  IDEHOST_BIND(CDelRemovedFromDadorer);
  IDEHOST_BIND(CDelCheckIn);
  IDEHOST_BIND(CDelCheckOut);
  IDEHOST_BIND(CDelSelectSubproject);
  IDEHOST_BIND(CDelShutDown);
  IDEHOST_BIND(CDelTestExistenceOfSession);
  IDEHOST_BIND(CDelCorvid);
  IDEHOST_BIND(GetFile);
  IDEHOST_BIND(GetFileTest);
#undef IDEHOST_BIND
  if (!missing.empty()) {
    FreeLibrary(m);
    error = path + " does not export " + missing;
    return false;
  }
  module_ = m;
  path_ = path;
  entry_ = e;
  return true;
}

void ZezirovoLibrary::Unload() {
  if (module_)
    FreeLibrary(module_);
  module_ = nullptr;
  path_.clear();
  // Back to null pointers, as the old addresses are invalid once the module is gone.
  entry_ = ZezirovoEntryPoints();
}

}  // namespace idehost
