/*
 * Keeps the project's files as separately allocated entries in a linked list and rebuilds that
 * list from the host. A refresh empties it, then runs both host enumerations through one shared
 * set of case-free keys, so a path that both name is entered once. An entry's pointer stays good
 * until that entry is removed or the list is emptied, which every refresh does.
 */
#include "session/DadorerFileList.h"

#include <unordered_set>

#include "support/AnsiText.h"
#include "zezirovo/IdeHost.h"

DadorerFileEntry* DadorerFileList::Append(std::string path, int kind, std::string note) {
  m_entries.push_back(std::make_unique<DadorerFileEntry>(std::move(path), kind, std::move(note)));
  return m_entries.back().get();
}

DadorerFileEntry* DadorerFileList::Find(const std::string& path) const {
  for (const auto& e : m_entries)
    if (SameTextNoCase(e->path, path))
      return e.get();
  return nullptr;
}

bool DadorerFileList::Remove(const DadorerFileEntry* entry) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    // Matched by address alone: an equal path in another object does not count, and null gives
    // false.
    if (it->get() == entry) {
      m_entries.erase(it);
      return true;
    }
  }
  return false;
}

DadorerFileEntry* DadorerFileList::At(long index) const {
  if (index < 1)
    return nullptr;
  long n = 1;
  for (const auto& e : m_entries) {
    if (n == index)
      return e.get();
    ++n;
  }
  return nullptr;
}

namespace {

using CountFn = int (__stdcall IdeHost::*)(int);
using NameFn = const char* (__stdcall IdeHost::*)(int, int);

// `seen` holds the keys of the paths listed so far, so that a project of
// many files is merged in one pass rather than by comparing every pair.
void AddEnumeration(IdeHost* host, DadorerFileList* list, std::unordered_set<std::wstring>& seen,
                    CountFn count, NameFn name) {
  int n = (host->*count)(0);
  for (int i = 0; i < n; ++i) {
    std::string path = HostText((host->*name)(0, i));
    if (path.empty())
      continue;
    if (seen.insert(NoCaseKey(path)).second)
      list->Append(std::move(path), 1, std::string());
  }
}

}  // namespace

void RefreshDadorerFileList(IdeHost* host, DadorerFileList* list) {
  if (!list)
    return;
  // Emptied before the host is tested, so that a missing host leaves an empty list, not a stale
  // one.
  list->Empty();
  if (!host)
    return;
  std::unordered_set<std::wstring> seen;
  AddEnumeration(host, list, seen, &IdeHost::PrimaryFileCount, &IdeHost::PrimaryFileName);
  AddEnumeration(host, list, seen, &IdeHost::SecondaryFileCount, &IdeHost::SecondaryFileName);
}
