#include "text/SafeNames.h"

#include <cctype>

#include "dadorer/ScmException.h"
#include "text/Text.h"

namespace dadorer::workspace {
namespace {

bool HasControl(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f)
      return true;
  return false;
}

// Windows opens the device, not a file, for these names whatever the folder
// and whatever follows the first dot; trailing spaces and dots are ignored.
bool IsDeviceName(std::string_view step) {
  std::size_t dot = step.find('.');
  std::string base(step.substr(0, dot));
  while (!base.empty() && (base.back() == ' ' || base.back() == '.'))
    base.pop_back();
  for (char& c : base)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* d : kDevices)
    if (base == d)
      return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::string ShownName(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = '?';
  return out;
}

std::string WhyNotAFileName(std::string_view name) {
  if (name.empty())
    return "it is empty";
  if (name.find('\0') != std::string_view::npos || HasControl(name))
    return "it holds a control character";
  // Either separator, on every system: a project is shared between them.
  if (name[0] == '\\' || name[0] == '/')
    return "it is an absolute path";
  if (name.find_first_of("\\/") != std::string_view::npos)
    return "it holds a folder";
  if (name.find(':') != std::string_view::npos)
    return "it names a drive or a stream";
  if (name.find_first_of("*?\"<>|") != std::string_view::npos)
    return "it holds one of * ? \" < > |";
  if (name == "." || name == "..")
    return "it names a folder";
  if (name.back() == '.' || name.back() == ' ')
    return "it ends in a dot or a space";
  if (IsDeviceName(name))
    return "it is the name of a device";
  if (!text::IsUtf8(name))
    return "it is not valid UTF-8";
  return {};
}

namespace {
// A full path as Windows writes one: a drive and a separator, or a share.
bool IsWindowsFullPath(std::string_view p) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  return (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
          sep(p[2])) ||
         (p.size() >= 2 && sep(p[0]) && sep(p[1]));
}

// `anySystem`: a full path of either system is taken (the colon rule then
// holds for Windows paths only).
std::string WhyNotAFolder(std::string_view folder, bool anySystem) {
  if (folder.find('\0') != std::string_view::npos || HasControl(folder))
    return "it holds a control character";
  bool windows = false;
#ifdef _WIN32
  windows = true;
#endif
  if (!text::IsAbsolutePath(folder)) {
    if (!anySystem || !(IsWindowsFullPath(folder) || (!folder.empty() && folder.front() == '/')))
      return "it is not a full path";
    windows = IsWindowsFullPath(folder);
  }
  if (windows) {
    std::size_t colon = folder.find(':');
    if (colon != std::string_view::npos && colon != 1)
      return "it holds a colon that is not its drive's";
    if (folder.find(':', 2) != std::string_view::npos)
      return "it holds a colon that is not its drive's";
  }
  std::size_t pos = 0;
  while (pos < folder.size()) {
    std::size_t end = pos;
    while (end < folder.size() && folder[end] != '/' && folder[end] != '\\')
      ++end;
    std::string_view step = folder.substr(pos, end - pos);
    if (step == "." || step == "..")
      return "it holds a \"" + std::string(step) + "\" step";
    if (!step.empty() && IsDeviceName(step))
      return "its step \"" + std::string(step) + "\" is the name of a device";
    pos = end + 1;
  }
  return {};
}
}  // namespace

std::string WhyNotAWorkingFolder(std::string_view folder) {
  return WhyNotAFolder(folder, false);
}

std::string WhyNotAWorkingFolderAnywhere(std::string_view folder) {
  return WhyNotAFolder(folder, true);
}

std::string SafeWorkingPath(const std::string& folder, const std::string& name) {
  std::string why = WhyNotAFileName(name);
  if (!why.empty())
    ThrowScmException(kScmErrInvalidArgument, "The project's file name \"" + ShownName(name) +
                                                  "\" cannot be a working file: " + why + ".");
  why = WhyNotAWorkingFolder(folder);
  if (!why.empty())
    ThrowScmException(kScmErrInvalidArgument, "The working folder \"" + ShownName(folder) +
                                                  "\" of file \"" + ShownName(name) +
                                                  "\" cannot be used: " + why + ".");
  return folder + name;
}

}  // namespace dadorer::workspace
