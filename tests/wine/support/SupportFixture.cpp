#include "SupportFixture.h"

#include <winioctl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "framework/Resources.h"
#include "../common/TempFolders.h"
#include "../common/WinePath.h"

namespace suptest {

namespace {

// With a length of -1 the count includes the terminator, and the resize drops it again: "abc"
// gives n = 4 and a result of 3 characters. If the conversion fails, n is 0 and the single zero
// character left makes the result empty.
std::wstring Wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
  out.resize(wcslen(out.c_str()));
  return out;
}

// The mount-point reparse buffer of a junction.
struct MountPointBuffer {
  DWORD tag;
  // Counts the bytes after reserved, so the 8 bytes of tag, dataLength and reserved are not in it.
  WORD dataLength;
  WORD reserved;
  // All four are in bytes; offsets start at names, and lengths leave out the terminators.
  WORD substituteOffset, substituteLength, printOffset, printLength;
  WCHAR names[1024];
};

}  // namespace

TempTree::TempTree(const std::string& stem) {
  std::string why;
  m_root = winetest::NewTempFolder("sup " + stem, &why);
  if (m_root.empty())
    ADD_FAILURE() << why;
}

TempTree::~TempTree() {
  RemoveTreeNoFollow(m_root);
}

std::string TempTree::Path(const std::string& relative) const {
  return relative.empty() ? m_root : m_root + "\\" + relative;
}

// CreateDirectoryA makes only the last level of a path, so the loop creates one level per step:
// "a\b" makes root\a, then root\a\b. A level that already exists makes the call fail, which is
// ignored. An empty relative gives the root with a trailing backslash.
std::string TempTree::Folder(const std::string& relative, DWORD attributes) const {
  std::string path = m_root;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('\\', start);
    if (end == std::string::npos)
      end = relative.size();
    path += "\\" + relative.substr(start, end - start);
    CreateDirectoryA(path.c_str(), nullptr);
    start = end + 1;
  }
  // Only the deepest folder gets the attributes, not the parents made on the way.
  if (attributes)
    SetFileAttributesA(path.c_str(), attributes);
  return path;
}

// The parent folder must exist already. The path comes back even when the file could not be
// created.
std::string TempTree::File(const std::string& relative, const std::string& content) const {
  std::string path = Path(relative);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (file != INVALID_HANDLE_VALUE) {
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
  }
  return path;
}

std::vector<std::string> TempTree::Entries(const std::string& folder) const {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return names;
  do {
    std::string name = data.cFileName;
    if (name != "." && name != "..")
      names.push_back(name);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return Sorted(names);
}

std::vector<std::string> TempTree::Everything() const {
  std::vector<std::string> all;
  std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& folder,
                                                                         const std::string& rel) {
    for (const std::string& name : Entries(folder)) {
      std::string path = folder + "\\" + name;
      all.push_back(rel + name);
      // A link is listed but not entered, so a junction pointing back up the tree cannot make the
      // walk endless.
      DWORD a = GetFileAttributesA(path.c_str());
      if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
          !(a & FILE_ATTRIBUTE_REPARSE_POINT))
        walk(path, rel + name + "\\");
    }
  };
  walk(m_root, "");
  return Sorted(all);
}

void RemoveTreeNoFollow(const std::string& folder) {
  winetest::RemoveTreeNoFollow(folder);
}

bool IsLink(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool MakeSystemLink(const std::string& link, const std::string& target) {
  // A junction: an empty folder given a mount-point reparse point.
  if (CreateDirectoryA(link.c_str(), nullptr)) {
    // Backup semantics are needed to open a folder at all, and the reparse flag opens the link
    // itself, not its target.
    HANDLE handle = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      std::wstring print = Wide(target);
      // The system resolves the substitute name, which needs this NT prefix; the print name is for
      // display.
      std::wstring substitute = L"\\??\\" + print;
      MountPointBuffer buffer = {};
      buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
      WORD subBytes = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
      WORD printBytes = static_cast<WORD>(print.size() * sizeof(WCHAR));
      buffer.substituteOffset = 0;
      buffer.substituteLength = subBytes;
      // For the target "C:\t", subBytes is 16, printOffset 18 and printBytes 8, so dataLength is 8
      // + 16 + 2 + 8 + 2 = 36. The zeroed buffer supplies both terminators.
      buffer.printOffset = static_cast<WORD>(subBytes + sizeof(WCHAR));
      buffer.printLength = printBytes;
      memcpy(buffer.names, substitute.c_str(), subBytes);
      memcpy(reinterpret_cast<char*>(buffer.names) + buffer.printOffset, print.c_str(), printBytes);
      buffer.dataLength =
          static_cast<WORD>(8 + subBytes + sizeof(WCHAR) + printBytes + sizeof(WCHAR));
      DWORD returned = 0;
      DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &buffer, buffer.dataLength + 8u, nullptr, 0,
                      &returned, nullptr);
      CloseHandle(handle);
    }
    if (IsLink(link))
      return true;
    // The plain folder must go, or the symbolic link could not take its name.
    RemoveDirectoryA(link.c_str());
  }
  // A symbolic link to a folder (needs the right to make one).
  CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  return IsLink(link);
}

std::string HostLinkTree() {
  const char* unix = std::getenv("CORVID_LINK_TREE");
  if (!unix || !*unix)
    return std::string();
  std::string path = winetest::WindowsPathOf(unix);
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES ? path : std::string();
}

std::vector<std::string> Sorted(std::vector<std::string> list) {
  std::sort(list.begin(), list.end());
  return list;
}

std::string CurrentDirectory() {
  char buf[MAX_PATH + 1] = {};
  // On success n leaves out the terminator; for a buffer too small it is the size needed, so it is
  // not below sizeof buf.
  DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

char MissingDrive() {
  // Bit 0 is drive A, so Q is bit 16.
  DWORD drives = GetLogicalDrives();
  for (char letter = 'Q'; letter <= 'Y'; ++letter)
    if (!(drives & (1u << (letter - 'A'))))
      return letter;
  return 0;
}

void UseTestResources() {
  fw::SetLibraryInstance(GetModuleHandleA(nullptr));
  fw::SetResourceInstance(nullptr);
}

}  // namespace suptest
