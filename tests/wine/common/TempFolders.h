// Folders of the Windows tests' own in the temporary folder. Wine hands out
// the same few process ids run after run in one prefix, so a folder named
// by the process id alone may be one an earlier run left behind: each is
// made under a name no folder has yet, removed with everything in it however
// long its paths (links removed, never followed), and a failure to make one
// is told with the system's reason, a full disk said as such.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace winetest {

// The system's text for an error code, leading with "the disk is full"
// when it is that.
inline std::string SystemReason(DWORD err) {
  char buf[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err,
                           0, buf, sizeof buf, nullptr);
  std::string text(buf, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (text.empty())
    text = "error " + std::to_string(err);
  if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL)
    return "the disk is full (" + text + ")";
  return text;
}

// Makes the folder `path`, or says why not.
inline ::testing::AssertionResult MadeFolder(const std::string& path) {
  if (CreateDirectoryA(path.c_str(), nullptr))
    return ::testing::AssertionSuccess();
  DWORD err = GetLastError();
  return ::testing::AssertionFailure()
         << "cannot make the folder " << path << ": " << SystemReason(err);
}
inline ::testing::AssertionResult MadeFolder(const std::wstring& path) {
  if (CreateDirectoryW(path.c_str(), nullptr))
    return ::testing::AssertionSuccess();
  DWORD err = GetLastError();
  return ::testing::AssertionFailure()
         << "cannot make a folder of " << path.size() << " characters: " << SystemReason(err);
}

// A full path as the wide calls take it beyond MAX_PATH.
inline std::wstring LongPath(const std::string& path) {
  int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, w.data(), n);
  w.resize(wcslen(w.c_str()));
  if (w.size() >= 3 && w[1] == L':' && w[2] == L'\\')
    return L"\\\\?\\" + w;
  return w;
}

inline void RemoveTreeNoFollowW(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..")
        continue;
      std::wstring path = folder + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (!RemoveDirectoryW(path.c_str()))
          DeleteFileW(path.c_str());
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTreeNoFollowW(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(folder.c_str());
}

// Removes a folder and everything in it; links inside are removed, not
// followed.
inline void RemoveTreeNoFollow(const std::string& folder) {
  RemoveTreeNoFollowW(LongPath(folder));
}

// Makes "<parent>\<prefix> <process id>-<n>" under a name no folder has
// (n counts on past any left behind). Empty, with *why said, when the
// system makes none.
inline std::string NewFolderIn(const std::string& parent, const std::string& prefix,
                               std::string* why) {
  std::string base = parent;
  if (!base.empty() && base.back() != '\\')
    base += '\\';
  static int counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string folder = base + prefix + " " + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(++counter);
    if (CreateDirectoryA(folder.c_str(), nullptr))
      return folder;
    DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS) {
      if (why)
        *why = "cannot make the folder " + folder + ": " + SystemReason(err);
      return {};
    }
  }
  if (why)
    *why = "every name for a folder in " + parent + " is taken";
  return {};
}

// As NewFolderIn, in the temporary folder.
inline std::string NewTempFolder(const std::string& prefix, std::string* why) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  return NewFolderIn(temp, prefix, why);
}

}  // namespace winetest
