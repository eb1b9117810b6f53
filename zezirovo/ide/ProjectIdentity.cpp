/*
 * Splits a project file's path at its last backslash and stores the folder and the bare name in
 * two globals.
 */
#include "ide/ProjectIdentity.h"

#include "session/Globals.h"
#include "support/AnsiText.h"
#include "zezirovo/IdeHost.h"

std::string DadorerFolderOf(const std::string& projectFile) {
  size_t slash = projectFile.rfind('\\');
  return slash == std::string::npos ? std::string() : projectFile.substr(0, slash);
}

std::string DadorerNameOf(const std::string& projectFile) {
  size_t slash = projectFile.rfind('\\');
  std::string name = slash == std::string::npos ? projectFile : projectFile.substr(slash + 1);
  // The length test keeps size() - 4 from wrapping on short names. "C:\Work\App.dpr" gives "App",
  // while "App.dproj" stays whole.
  if (name.size() >= 4 && SameTextNoCase(name.substr(name.size() - 4), ".DPR"))
    name.erase(name.size() - 4);
  return name;
}

void RememberIdeProjectIdentity(IdeHost* host) {
  DadorerFolder = DadorerFolderOf(HostText(host->DadorerFileName(0)));
  DadorerName = DadorerNameOf(HostText(host->DadorerFileName(0)));
}
