// The checks that keep bad names and folder paths away from the file system:
// the two character sets, the form of a folder path, the drive probe, and
// what the system would refuse or silently change when a folder is made.
#include <cctype>
#include <cstring>

#include "res/support_res.h"
#include "support/ErrorModeScope.h"
#include "support/FileSystemUtility.h"
#include "support/PathText.h"

namespace {

// Built when the library is loaded, released when it is unloaded.
const std::string kFileNameCharacters = ":\\/*?\"<>|";
const std::string kPathCharacters = "/*?\"<>|";

// The names the system keeps for devices, with or without an extension.
bool IsDeviceName(const std::string& component) {
  std::string stem = component.substr(0, pathtext::Find(component, '.'));
  while (!stem.empty() && stem.back() == ' ')
    stem.pop_back();
  for (char& c : stem)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* name : kFixed)
    if (stem == name)
      return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

bool FileSystemUtility::ContainsFileNameCharacter(const std::string& text) const {
  return pathtext::ContainsAnyOf(text, kFileNameCharacters.c_str());
}

int FileSystemUtility::ValidatePath(const std::string& path) {
  if (pathtext::ContainsAnyOf(path, kPathCharacters.c_str()))
    return kPathForbiddenCharacter;

  if (pathtext::Find(path, ':') != std::string::npos) {
    if (pathtext::FindPair(path, ':', '\\') != 1)
      return kPathMalformed;
    if (path.size() > 2 && pathtext::Find(path, ':', 2) != std::string::npos)
      return kPathMalformed;
    // Probing makes the drive current; the whole current folder is put back,
    // not only the drive, so that the caller's folder on it is kept too.
    char current[MAX_PATH + 1] = {};
    DWORD n = GetCurrentDirectoryA(sizeof current, current);
    bool usable = DriveIsUsable(path.substr(0, 3));
    if (n > 0 && n < sizeof current)
      SetCurrentDirectoryA(current);
    if (!usable)
      return kPathInvalidDrive;
  }

  size_t pair = pathtext::FindPair(path, '\\', '\\');
  if (pair == std::string::npos)
    return kPathValid;
  if (pair != 0 || path.size() < 3)
    return kPathMalformed;
  if (pathtext::FindPair(path, '\\', '\\', 2) != std::string::npos || path[2] == '\\')
    return kPathMalformed;
  return kPathValid;
}

bool FileSystemUtility::DriveIsUsable(const std::string& drive) {
  if (drive.empty())
    return false;
  int number = std::toupper(static_cast<unsigned char>(drive[0])) - 64;
  if (number < 1 || number > 26)
    return false;
  ErrorModeScope quiet;
  char bare[3] = {static_cast<char>('A' + number - 1), ':', 0};
  return SetCurrentDirectoryA(bare) != FALSE;
}

UINT FileSystemUtility::FolderPathProblem(const std::string& path, std::string* detail) const {
  // Only a full path says where the folder goes; a relative one would land
  // below whatever folder the host happens to have made current.
  size_t rootEnd = 0;  // where the first folder name starts
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') {
    rootEnd = 3;
  } else if (path.size() >= 3 && path[0] == '\\' && path[1] == '\\') {
    // Server and share are names of the network, not folders to make.
    size_t server = pathtext::Find(path, '\\', 2);
    size_t share = server == std::string::npos ? server : pathtext::Find(path, '\\', server + 1);
    rootEnd = share == std::string::npos ? path.size() : share + 1;
  } else {
    return IDS_PATH_NOT_FULL;
  }

  for (unsigned char c : path)
    if (c < 32)
      return IDS_PATH_CONTROL_CHARS;

  std::string trimmed = path;
  if (trimmed.size() > 3 && pathtext::EndsWith(trimmed, '\\'))
    trimmed.pop_back();
  if (trimmed.size() > kMaxFolderPath)
    return IDS_PATH_TOO_LONG;

  size_t start = rootEnd;
  while (start < path.size()) {
    size_t end = pathtext::Find(path, '\\', start);
    if (end == std::string::npos)
      end = path.size();
    std::string name = path.substr(start, end - start);
    if (!name.empty()) {
      // The system drops a trailing dot or blank without a word, so the
      // folder made would not be the one named.
      if (name.back() == '.' || name.back() == ' ') {
        if (detail)
          *detail = name;
        return IDS_PATH_NAME_ENDS_BADLY;
      }
      if (IsDeviceName(name)) {
        if (detail)
          *detail = name;
        return IDS_PATH_DEVICE_NAME;
      }
    }
    start = end + 1;
  }
  return 0;
}
