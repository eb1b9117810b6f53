// The IDE project's files as the library last learnt them from the host.
// The check-in and check-out dialogs read and prune it; GetFile hands out the
// path of an entry, whose text stays where it is while the entry lives.
#pragma once

#include <list>
#include <memory>
#include <string>

struct IdeHost;

struct DadorerFileEntry {
  DadorerFileEntry(std::string p, int k, std::string n)
      : path(std::move(p)), kind(k), note(std::move(n)) {}
  std::string path;  // full path of one file of the IDE project
  int kind;          // 1 for every entry made from the host's enumerations
  std::string note;  // empty for every entry made from the host's enumerations
};

class DadorerFileList {
 public:
  using Entries = std::list<std::unique_ptr<DadorerFileEntry>>;

  DadorerFileList() = default;
  DadorerFileList(const DadorerFileList&) = delete;
  DadorerFileList& operator=(const DadorerFileList&) = delete;

  // Deletes every entry.
  void Empty() { m_entries.clear(); }
  bool IsEmpty() const { return m_entries.empty(); }
  size_t Count() const { return m_entries.size(); }

  // Appends an entry and returns it; the list owns it.
  DadorerFileEntry* Append(std::string path, int kind = 1, std::string note = std::string());
  // The entry whose path equals `path` without regard to case, or null.
  DadorerFileEntry* Find(const std::string& path) const;
  // Deletes one entry (the dialogs drop files they have dealt with).
  bool Remove(const DadorerFileEntry* entry);
  // The entry counted from 1 in list order, or null outside 1..Count().
  DadorerFileEntry* At(long index) const;

  Entries::const_iterator begin() const { return m_entries.begin(); }
  Entries::const_iterator end() const { return m_entries.end(); }

 private:
  Entries m_entries;
};

// Rebuilds the list from the host's two enumerations: each file once (paths
// compared without regard to case), in the host's order, the first
// enumeration first, empty names skipped. Existence on disk is not tested.
void RefreshDadorerFileList(IdeHost* host, DadorerFileList* list);
