// The exclusion rule and the unit/form pairing: pure text rules, apart from
// the project so that they cost nothing to use and to test.
#include "fileops/Lookups.h"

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
  // An empty path names no file; without this guard it would be "found"
  // at the start of every non-empty list.
  if (path.empty())
    return false;
  if (excludeList.find(path) != std::string::npos)
    return true;
  std::string stem = path;
  size_t dot = path.rfind('.');
  if (dot != std::string::npos) {
    std::string pattern = "*" + path.substr(dot);
    if (excludeList.find(pattern) != std::string::npos)
      return true;
    stem = path.substr(0, dot);
    if (stem.empty())
      return false;
  }
  return excludeList.find(stem) != std::string::npos;
}

std::string CompanionFile(const std::string& name) {
  if (EndsWithNoCase(name, "dfm"))
    return name.substr(0, name.size() - 3) + "pas";
  if (EndsWithNoCase(name, "pas"))
    return name.substr(0, name.size() - 3) + "dfm";
  return std::string();
}
