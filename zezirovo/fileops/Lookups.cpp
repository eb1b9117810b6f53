#include "fileops/Lookups.h"

#include <windows.h>

#include <unordered_map>

#include "framework/CriticalSection.h"
#include "framework/EntryFrame.h"
#include "session/Globals.h"
#include "session/Session.h"
#include "session/WorkstationLauncher.h"
#include "support/AnsiText.h"
#include "support/PathText.h"

namespace {

std::string WithBackslash(const std::string& folder) {
  if (!folder.empty() && folder.back() == '\\')
    return folder;
  return folder + '\\';
}

// The short form of a folder costs a walk of its path through the file
// system (under Wine, a scan of every folder on the way), and every lookup
// needs the key of the folder looked for and of the root's working folder.
// The keys already made are kept beside the session's folder cache and live
// as long as it does: they go when the cache is emptied with the project.
struct FolderKeyMemo {
  const Session* session = nullptr;
  std::unordered_map<std::string, std::string> keys;
};
FolderKeyMemo g_keyMemo;

// Forgets the keys when the cache they belong to was emptied (or is another
// session's). Lookups run on the user-interface thread only.
void ForgetStaleKeys(const Session* session) {
  if (g_keyMemo.session != session || session->SubprojectByFolder.empty()) {
    g_keyMemo.keys.clear();
    g_keyMemo.session = session;
  }
}

const std::string& FolderKey(const std::string& folder, bool addBackslash);

// The key of a folder "X:\...\name\" made from its parent's key and one look
// at its last part, as the system's short form has it (the short name where
// the part has one, else its name). The system's short form of a whole path
// looks at every folder on the way, under Wine by reading each of them, and
// the folders of one project share their parents. Empty when the folder is
// not of that form or not there: the whole short form is asked for then.
std::string KeyFromParent(const std::string& text) {
  if (text.size() < 5 || text[1] != ':' || text[2] != '\\' || text.back() != '\\')
    return std::string();
  const std::string path = text.substr(0, text.size() - 1);
  size_t slash = pathtext::FindLast(path, '\\');
  if (slash == std::string::npos || slash < 2)
    return std::string();
  const std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || pathtext::ContainsAnyOf(name, "*?\"<>|/:"))
    return std::string();
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return std::string();
  FindClose(search);
  if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::string();
  const std::string& parentKey = FolderKey(path.substr(0, slash + 1), false);
  const char* part = found.cAlternateFileName[0] ? found.cAlternateFileName : found.cFileName;
  return parentKey + LowerText(part) + '\\';
}

const std::string& FolderKey(const std::string& folder, bool addBackslash) {
  std::string text = addBackslash ? WithBackslash(folder) : folder;
  auto known = g_keyMemo.keys.find(text);
  if (known != g_keyMemo.keys.end())
    return known->second;
  std::string key = KeyFromParent(text);
  if (key.empty())
    key = LowerText(ShortPathOf(text));
  // References into the memo stay valid as it grows (a parent's key is made
  // while its child's is).
  return g_keyMemo.keys.emplace(std::move(text), std::move(key)).first->second;
}

// SearchSubprojectTree with the key of the folder looked for made once.
ScmSubproject* SearchByKey(Session* session, ScmSubproject* subproject, const std::string& f) {
  const std::string& w = FolderKey(subproject->WorkingDir(), false);
  session->SubprojectByFolder[w] = subproject;
  if (f == w)
    return subproject;
  auto cached = session->SubprojectByFolder.find(f);
  if (cached != session->SubprojectByFolder.end())
    return cached->second;
  for (ScmSubproject* child = subproject->FirstChildSubproject(); child;
       child = subproject->NextChildSubproject()) {
    if (ScmSubproject* found = SearchByKey(session, child, f))
      return found;
  }
  return nullptr;
}

}  // namespace

std::string SubprojectFolderKey(const std::string& folder, bool addBackslash) {
  return LowerText(ShortPathOf(addBackslash ? WithBackslash(folder) : folder));
}

void RememberSubprojectFolder(Session* session, ScmSubproject* subproject) {
  if (!session || !subproject)
    return;
  ForgetStaleKeys(session);
  session->SubprojectByFolder[FolderKey(subproject->WorkingDir(), false)] = subproject;
}

ScmSubproject* SearchSubprojectTree(Session* session, ScmSubproject* subproject,
                                    const std::string& folder) {
  if (!session || !subproject)
    return nullptr;
  ForgetStaleKeys(session);
  std::string f = FolderKey(folder, true);
  return SearchByKey(session, subproject, f);
}

ScmSubproject* FindSubprojectForFolder(Session* session, ScmDadorer* dadorer,
                                       const std::string& folder) {
  if (folder.empty() || !session || !dadorer)
    return nullptr;
  ScmSubproject* root = nullptr;
  {
    // The listing worker may be inside the project library right now.
    fw::LockGuard guard(SessionLock);
    try {
      root = dadorer->RootSubproject(&ProductNotify);
    } catch (...) {
      fw::DiscardCurrentException();
      return nullptr;
    }
  }
  if (!root)
    return nullptr;
  // The short form of the folder with its backslash, in lower case, is
  // what the search compares; making it once serves the whole walk.
  ForgetStaleKeys(session);
  std::string f = FolderKey(folder, true);
  return SearchByKey(session, root, f);
}

ScmFile* FindDadorerFile(Session* session, const std::string& path) {
  if (!session)
    return nullptr;
  size_t slash = path.rfind('\\');
  if (slash == std::string::npos)
    return nullptr;
  ScmSubproject* subproject =
      FindSubprojectForFolder(session, session->m_pDadorer, path.substr(0, slash));
  if (!subproject)
    return nullptr;
  return subproject->FindFile(path, 0);
}

const FolderSubprojects::Found& FolderSubprojects::ForFile(const std::string& path) {
  size_t slash = path.rfind('\\');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  auto known = m_known.find(folder);
  if (known != m_known.end())
    return known->second;
  Found found;
  if (m_session)
    found.subproject = FindSubprojectForFolder(m_session, m_session->m_pDadorer, folder);
  if (found.subproject)
    found.excludeList = found.subproject->AppliedExcludeList();
  return m_known.emplace(std::move(folder), std::move(found)).first->second;
}
