/*
 * Turns a file's path into a folder, a name and a parent subproject, then has the project library
 * add the child and caches the result. The parent search walks up the path; the name search counts
 * up until no sibling matches.
 */
#include "newproject/AddSubprojectForFolder.h"

#include "fileops/Lookups.h"
#include "framework/CriticalSection.h"
#include "framework/Resources.h"
#include "session/Globals.h"
#include "session/Session.h"

ScmSubproject* AddSubprojectForFolder(Session* session, const std::string& filePath) {
  if (!session || !session->m_pDadorer)
    return nullptr;
  ScmDadorer* dadorer = session->m_pDadorer;

  // The folder with its trailing backslash, and its last component.
  size_t lastSlash = filePath.rfind('\\');
  std::string folder =
      lastSlash == std::string::npos ? std::string() : filePath.substr(0, lastSlash + 1);
  // "C:\Work\src\a.pas" gives folder "C:\Work\src\", above "C:\Work\src", name "src" and, below,
  // parentFolder "C:\Work".
  std::string above = folder.empty() ? std::string() : folder.substr(0, folder.size() - 1);
  size_t nameSlash = above.rfind('\\');
  std::string name = nameSlash == std::string::npos ? above : above.substr(nameSlash + 1);

  // The nearest folder above that has a subproject.
  std::string parentFolder =
      nameSlash == std::string::npos ? std::string() : above.substr(0, nameSlash);
  ScmSubproject* parent = FindSubprojectForFolder(session, dadorer, parentFolder);
  // Each pass drops one component, down to "C:", which is still looked up before the loop gives
  // up.
  while (!parent) {
    size_t cut = parentFolder.rfind('\\');
    if (cut == std::string::npos)
      break;
    parentFolder.resize(cut);
    parent = FindSubprojectForFolder(session, dadorer, parentFolder);
  }
  if (!parent)
    parent = dadorer->RootSubproject();

  // The number goes on the plain name, not on the last try, so "src1" is followed by "src2" and
  // not "src12".
  std::string unique = name;
  for (int counter = 1; parent && parent->FindChild(unique, 0); ++counter)
    unique = fw::FormatString("%s%d", name.c_str(), counter);

  ScmSubproject* added = nullptr;
  {
    fw::LockGuard guard(SessionLock);
    added = dadorer->AddSubproject(&ProductNotify, session->m_pUser, parent, unique, folder, 0, "",
                                   "", 0, "");
  }
  if (added)
    RememberSubprojectFolder(session, added);
  return added;
}
