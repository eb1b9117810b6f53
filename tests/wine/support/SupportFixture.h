// Helpers of the support tests: temporary folder trees that are removed
// without following a link out of them, links made by the system where it
// can, the current folder kept across a test, and the resources of the
// test executable.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace suptest {

// A fresh folder under the temporary folder (its name holds a blank);
// removed with everything below it when the object goes. Links inside are
// removed, never followed.
class TempTree {
 public:
  explicit TempTree(const std::string& stem);
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& Root() const { return m_root; }
  // Root + "\" + relative.
  std::string Path(const std::string& relative) const;
  // Makes the folder (and its parents) below the root; its full path.
  std::string Folder(const std::string& relative, DWORD attributes = 0) const;
  std::string File(const std::string& relative, const std::string& content = "x") const;
  // The names directly below a folder (files and folders), sorted.
  std::vector<std::string> Entries(const std::string& folder) const;
  // Every path below the root, sorted; for "nothing was made" checks.
  std::vector<std::string> Everything() const;

 private:
  std::string m_root;
};

void RemoveTreeNoFollow(const std::string& folder);

// Makes `link` a junction (or, failing that, a symbolic link) to `target`
// with the system's own calls. False when the system made neither (Wine).
bool MakeSystemLink(const std::string& link, const std::string& target);
bool IsLink(const std::string& path);

// The host-side tree of make-links.sh as a Windows path, empty when absent.
std::string HostLinkTree();

// Sorted list of texts.
std::vector<std::string> Sorted(std::vector<std::string> list);

std::string CurrentDirectory();

// Keeps the process's current folder for the length of a test.
class KeepCurrentFolder {
 public:
  KeepCurrentFolder() : m_folder(CurrentDirectory()) {}
  ~KeepCurrentFolder() { SetCurrentDirectoryA(m_folder.c_str()); }

 private:
  std::string m_folder;
};

// A drive letter with nothing behind it ("Q"), or 0 when every one is used.
char MissingDrive();

// Resources come from the test executable, which carries the library's too.
void UseTestResources();

}  // namespace suptest
