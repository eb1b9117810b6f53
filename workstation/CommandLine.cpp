// The workstation's command line.
#include <cstring>

#include "Workstation.h"

const char* const kWorkstationTitle = "Corvid Workstation Professional 2.1";
const char* const kWorkstationClass = "CorvidWorkstation";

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

WorkstationAction ActionOfLocator(const std::string& locator) {
  std::string word = locator;
  while (!word.empty() && (word.back() == ' ' || word.back() == '\t'))
    word.pop_back();
  for (char& c : word)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (word == "/register" || word == "-register")
    return WorkstationAction::Register;
  if (word == "/unregister" || word == "-unregister")
    return WorkstationAction::Unregister;
  return WorkstationAction::Run;
}
