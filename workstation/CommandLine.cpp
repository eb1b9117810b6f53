// The workstation's command line.
#include <cstring>

#include "Workstation.h"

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
