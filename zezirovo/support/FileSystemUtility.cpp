/*
 * Validates, creates, lists and takes apart Windows folder paths through one shared object.
 * EnsureDirectory runs the whole sequence: it checks the path text, tests for the folder, asks the
 * user and only then has CreateDirectoryTree make it, with a message box for each failure.
 * CountSubfolders is built on ListSubfolders, which keeps its search handle in the object, so one
 * object can run only one listing at a time. The current folder belongs to the whole process, and
 * CurrentFolder therefore puts it back.
 */
#include "support/FileSystemUtility.h"

#include <cctype>
#include <cstring>

#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "res/support_res.h"
#include "support/ErrorModeScope.h"
#include "support/PathText.h"

namespace {

// Built when the library is loaded and destroyed when it is unloaded.
FileSystemUtility g_fileSystemUtility;

// The attribute byte of a plain folder: no read-only, hidden, system or
// archive mark.
constexpr DWORD kPlainFolderByte = FILE_ATTRIBUTE_DIRECTORY;

std::string SystemErrorText(DWORD code) {
  char* text = nullptr;
  // The system allocates the text and returns its address through the cast pointer, so LocalFree
  // must release it. Inserts are ignored because no arguments are passed for them.
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0,
      nullptr);
  std::string result = n && text ? std::string(text, n) : std::string();
  if (text)
    LocalFree(text);
  // System messages end in a line break, which would split the sentence they are put into. A code
  // without a message ends up as, say, "Error 12345."
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
    result.pop_back();
  if (result.empty())
    result = fw::FormatString("Error %lu.", static_cast<unsigned long>(code));
  return result;
}

std::string ReadCurrentDirectory() {
  char buf[FileSystemUtility::kNameBufferLength + 1] = {};
  ErrorModeScope quiet;
  DWORD n = GetCurrentDirectoryA(FileSystemUtility::kNameBufferLength, buf);
  // On success the count leaves out the terminator. A count as large as the buffer is the size
  // that would have been needed, and the buffer then holds no usable path.
  if (n == 0 || n >= FileSystemUtility::kNameBufferLength)
    return std::string();
  return std::string(buf, n);
}

}  // namespace

FileSystemUtility& TheFileSystemUtility() {
  return g_fileSystemUtility;
}

FileSystemUtility::FileSystemUtility() = default;

FileSystemUtility::~FileSystemUtility() {
  if (m_hSearch != INVALID_HANDLE_VALUE)
    FindClose(m_hSearch);
}

bool FileSystemUtility::EnsureDirectory(const std::string& path, bool ask, UINT promptId) {
  if (path.empty())
    return false;
  switch (ValidatePath(path)) {
    case kPathValid:
      break;
    case kPathInvalidDrive:
      fw::WarningBox(fw::LoadString(IDS_INVALID_DRIVE));
      return false;
    case kPathForbiddenCharacter:
      fw::WarningBox(fw::LoadString(IDS_PATH_FORBIDDEN_CHARS));
      return false;
    default:
      fw::WarningBox(fw::LoadString(IDS_INVALID_PATH));
      return false;
  }
  // What the system would refuse later, or change without a word, is
  // refused now, before anything is made.
  std::string detail;
  // A nonzero result is the string resource to show; the detail, when there is one, fills its
  // placeholder.
  if (UINT problem = FolderPathProblem(path, &detail)) {
    std::string format = fw::LoadString(problem);
    fw::WarningBox(detail.empty() ? format : fw::FormatString(format.c_str(), detail.c_str()));
    return false;
  }
  bool exists = DirectoryExists(path);
  // With `ask` false this is only a test: a missing folder gives false and is not created.
  if (exists || !ask)
    return exists;
  if (fw::QuestionBox(fw::LoadString(promptId), MB_YESNO) != IDYES)
    return false;
  DWORD error = CreateDirectoryTree(path);
  if (error != 0) {
    std::string format = fw::LoadString(IDS_FAILED_TO_CREATE_DIR);
    fw::WarningBox(fw::FormatString(format.c_str(), SystemErrorText(error).c_str()));
    return false;
  }
  return true;
}

// Creates each level in turn and returns the error of the last one tried, or 0. "C:\a\b" tries
// "C:\a", then "C:\a\b"; "C:" is skipped because it ends in a colon. Errors of the upper levels
// are overwritten on purpose, since those folders usually exist already.
DWORD FileSystemUtility::CreateDirectoryTree(const std::string& path) {
  std::string rest = path;
  if (!pathtext::EndsWith(rest, '\\'))
    rest += '\\';
  std::string prefix;
  // The leading pair of backslashes is set aside, or the loop would take it for two empty names.
  // For "\\srv\share\x" the tries at "\\srv" and "\\srv\share" fail harmlessly, and the result for
  // "x" decides.
  if (rest.size() >= 2 && rest[0] == '\\' && rest[1] == '\\') {
    prefix = "\\\\";
    rest.erase(0, 2);
  }
  SECURITY_ATTRIBUTES security = {};
  security.nLength = sizeof security;
  security.bInheritHandle = TRUE;
  security.lpSecurityDescriptor = nullptr;
  DWORD result = 0;
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = pathtext::Find(rest, '\\', start);
    if (end == std::string::npos)
      break;
    prefix += rest.substr(start, end - start);
    if (!prefix.empty() && !pathtext::EndsWith(prefix, ':'))
      result = CreateDirectoryA(prefix.c_str(), &security) ? 0 : GetLastError();
    prefix += '\\';
    start = end + 1;
  }
  return result;
}

bool FileSystemUtility::DirectoryExists(const std::string& path) const {
  if (path.empty())
    return false;
  ErrorModeScope quiet;
  // The directory bit is tested too, so a file of that name gives false.
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSystemUtility::FileExists(const std::string& path) const {
  if (path.empty())
    return false;
  ErrorModeScope quiet;
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Only the presence of attributes counts, so an existing folder gives true as well.
  return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != FALSE;
}

std::vector<std::string> FileSystemUtility::ListSubfolders(const std::string& folder,
                                                           bool fullPaths) {
  std::vector<std::string> list;
  list.reserve(10);
  std::string pattern = JoinPath(folder, "*.*");
  // Taken from the pattern so that the base ends in a backslash whether or not `folder` did:
  // "C:\a" gives "C:\a\*.*" and then "C:\a\". An empty `folder` gives an empty base and searches
  // the current folder.
  std::string base = FolderPart(pattern, true);
  WIN32_FIND_DATAA found;
  // No critical-error box for any step of the search (a drive without a
  // disk fails quietly); one switch for the whole search, as each switch
  // is a call into the system.
  ErrorModeScope quiet;
  m_hSearch = FindFirstFileA(pattern.c_str(), &found);
  if (m_hSearch == INVALID_HANDLE_VALUE)
    return list;  // missing or unreadable: nothing below it to offer
  for (;;) {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      found.cFileName[sizeof found.cFileName - 1] = 0;
      std::string name(found.cFileName, strnlen(found.cFileName, kNameBufferLength));
      if (name != "." && name != "..") {
        // The low attribute byte must be the directory bit alone, which leaves out hidden, system,
        // read-only and archive-marked folders. The reparse mark lies above that byte and so needs
        // its own test. The length limit applies to the full path even when only names are
        // returned.
        std::string full = base + name;
        // Only plain folders. A junction or symbolic link is never listed:
        // it may lead back up the tree, and every walk built on this
        // listing would then go round for ever.
        if (full.size() <= kNameBufferLength &&
            (found.dwFileAttributes & 0xFF) == kPlainFolderByte &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
          list.push_back(fullPaths ? full : name);
      }
    }
    if (!FindNextFileA(m_hSearch, &found))
      break;
    if (list.size() == list.capacity())
      list.reserve(list.size() + 10);
  }
  FindClose(m_hSearch);
  // Reset so that the destructor does not close the same handle again.
  m_hSearch = INVALID_HANDLE_VALUE;
  return list;
}

// Counts what ListSubfolders returns, so folders it leaves out are missing along with all below
// them; `folder` itself is not counted. If it holds b and c, and c holds d, the result is 3, or 2
// when not recursive.
size_t FileSystemUtility::CountSubfolders(const std::string& folder, bool recursive) {
  if (!DirectoryExists(folder))
    return 0;
  // A list of folders still to count in place of recursion: a deep tree
  // needs no deep stack.
  size_t count = 0;
  std::vector<std::string> pending{folder};
  while (!pending.empty()) {
    std::string next = std::move(pending.back());
    pending.pop_back();
    std::vector<std::string> below = ListSubfolders(next, true);
    count += below.size();
    if (!recursive)
      break;
    // Pushed in reverse so that the first subfolder is taken next, which keeps the order a
    // recursive walk would have.
    for (auto it = below.rbegin(); it != below.rend(); ++it)
      pending.push_back(std::move(*it));
  }
  return count;
}

// "C:\a\b.txt" gives "C:\a\", or "\a\" without the drive. A path with no backslash gives empty
// text, even if it names a drive.
std::string FileSystemUtility::FolderPart(const std::string& path, bool keepDrive) {
  size_t slash = pathtext::FindLast(path, '\\');
  if (slash == std::string::npos)
    return std::string();
  std::string folder = path.substr(0, slash + 1);
  if (!keepDrive) {
    size_t colon = pathtext::Find(folder, ':');
    if (colon != std::string::npos)
      folder.erase(0, colon + 1);
  }
  return folder;
}

std::string FileSystemUtility::FileNamePart(const std::string& path) {
  size_t slash = pathtext::FindLast(path, '\\');
  // A path that ends in a backslash has an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileSystemUtility::ExtensionOf(const std::string& path) {
  size_t dot = pathtext::FindLast(path, '.');
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string FileSystemUtility::BaseName(const std::string& path) {
  std::string name = FileNamePart(path);
  // Searched in the name alone, so dots in folder names do not matter: "C:\a.b\c.d.txt" gives
  // "c.d". A name without a dot gives empty text.
  size_t dot = pathtext::FindLast(name, '.');
  return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

std::string FileSystemUtility::JoinPath(const std::string& folder, const std::string& name) {
  // An empty folder adds no backslash, as "\name" would point to the root of the drive.
  if (folder.empty() || pathtext::EndsWith(folder, '\\'))
    return folder + name;
  return folder + '\\' + name;
}

std::string FileSystemUtility::CurrentFolder(const std::string& drive) {
  if (drive.empty())
    return ReadCurrentDirectory();
  // Remembered so that both ways out can restore it, the failed one included. If it could not be
  // read, there is nothing to restore.
  std::string former = ReadCurrentDirectory();
  if (!DriveIsUsable(drive)) {
    if (!former.empty())
      SetCurrentDirectoryA(former.c_str());
    return std::string();
  }
  std::string result = ReadCurrentDirectory();
  if (!former.empty())
    SetCurrentDirectoryA(former.c_str());
  return result;
}

bool FileSystemUtility::SetCurrentFolder(const std::string& folder) {
  std::string target = folder;
  // One trailing backslash is dropped, but a lone "\" is kept, since nothing would be left of it.
  if (pathtext::EndsWith(target, '\\') && target.size() > 1)
    target.pop_back();
  if (target.empty())
    return false;
  ErrorModeScope quiet;
  return SetCurrentDirectoryA(target.c_str()) != FALSE;
}

std::string FileSystemUtility::CurrentDriveRoot() const {
  std::string current = ReadCurrentDirectory();
  // A current folder on a network share starts with "\\" and has no drive letter, so the result is
  // empty; "C:\work" gives "c:\".
  if (current.size() < 2 || current[1] != ':')
    return std::string();
  char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(current[0])));
  return std::string{letter, ':', '\\'};
}
