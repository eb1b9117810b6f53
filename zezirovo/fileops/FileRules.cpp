// The exclusion rule (the project library's, shared with the command line)
// and the unit/form pairing: pure text rules, apart from the open project so
// that they cost nothing to use and to test.
#include "fileops/Lookups.h"

#include "dadorer/ScmSubproject.h"

#include <cctype>
#include <cstring>

namespace {

bool EndsWithNoCase(const std::string& text, const char* tail) {
  size_t n = std::strlen(tail);
  if (text.size() < n)
    return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(text[text.size() - n + i]);
    unsigned char b = static_cast<unsigned char>(tail[i]);
    if (std::tolower(a) != std::tolower(b))
      return false;
  }
  return true;
}

}  // namespace

bool IsExcluded(const std::string& excludeList, const std::string& path) {
  return ScmSubproject::ListNames(excludeList, path);
}

std::string CompanionFile(const std::string& name) {
  if (EndsWithNoCase(name, "dfm"))
    return name.substr(0, name.size() - 3) + "pas";
  if (EndsWithNoCase(name, "pas"))
    return name.substr(0, name.size() - 3) + "dfm";
  return std::string();
}
