// The workstation's command line.
#include <windows.h>

#include <cstring>

#include "Workstation.h"

const char* const kWorkstationTitle = "Corvid Workstation Professional 2.1";
const char* const kWorkstationClass = "CorvidWorkstation";

// Skips the program name and blanks: "C:\a b\x.exe" p.cvp gives p.cvp. A null pointer or an
// unclosed quote gives an empty string.
std::string LocatorFromCommandLine(const char* commandLine) {
  if (!commandLine)
    return std::string();
  const char* p = commandLine;
  if (*p == '"') {
    const char* end = std::strchr(p + 1, '"');
    p = end ? end + 1 : p + std::strlen(p);
  } else {
    while (*p && *p != ' ' && *p != '\t')
      ++p;
  }
  while (*p == ' ' || *p == '\t')
    ++p;
  return std::string(p);
}

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n < MAX_PATH ? n : 0);
  size_t slash = s.rfind('\\');
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}
