// The workspace record: what this user on this machine knows of each working
// file between runs (its base revision, and its hash with the size and time
// stamps it had when hashed), so that a newly started process finds
// candidates without hashing unchanged files, and a check-in knows what its
// working file was based on.
//
// One small SQLite file per user and machine, outside every project's
// folders (see RecordFolder), keyed by project and project user. A working
// folder's entries are kept packed, a few rows per folder (parts of a few
// hundred consecutive names), so that a start reads a handful of rows
// rather than one per file, and a change rewrites only the part it falls in. It is
// a cache, never an authority: it is written without syncs, a damaged or
// unreadable file is thrown away and made again, each row carries a check
// of its own bytes (a row that fails it is ignored), a hash is used only
// under the same stat rules as the in-memory cache, and a base only when
// its hash matches the project's revision.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "workspace/WorkingFile.h"

namespace dadorer::sql {
class Db;
}

namespace dadorer::workspace {

struct RecordEntry {
  StatCache cache;  // cache.valid false: no hash known
  int baseNumber = 0;
  text::HexHash baseHash;
  // A check-in in flight: the revision it would make. Kept before the
  // check-in commits, so a process that dies after the commit but before
  // recording the new base still knows it next time (the project tells
  // whether that revision exists with that hash).
  int nextNumber = 0;
  text::HexHash nextHash;
};

class WorkspaceRecord {
 public:
  // The record of `projectKey` (the project's locator) for `user`. Never
  // throws: a record that cannot be opened or made leaves the object
  // without a file (everything is then unknown, nothing is kept).
  // folder: where the record file is (RecordFolder() when the project was
  // opened); empty: nothing is kept.
  WorkspaceRecord(const std::string& folder, const std::string& projectKey,
                  const std::string& user);
  ~WorkspaceRecord();

  // Hands out the entry of a working file (by its full path) as it was at
  // open, if any: the caller keeps it from then on, and each entry is handed
  // out once.
  bool Take(std::string_view path, RecordEntry& out);
  // The same entry left in the record, for a caller that keeps no state of
  // the file (what it learns it puts back with Put).
  bool Peek(std::string_view path, RecordEntry& out);
  // Keeps an entry; written in batches (Flush, or when many wait).
  void Put(const std::string& path, const RecordEntry& entry);
  // Writes what was kept; false when the file could not be written (what
  // was kept is then written at the next flush, WriteError says why).
  bool Flush();
  // Why the last write failed ("the disk is full"); empty once one worked.
  const std::string& WriteError() const { return m_writeError; }

  // The project's live files as kept for one state of the project (named
  // by the serial and stamp of its newest change): per subproject that had
  // files, its list in parts of consecutive names, each part's bytes as the
  // caller packed them. A subproject not in the index had none.
  struct FileListIndex {
    struct List {
      std::uint32_t parts = 0, files = 0;
    };
    std::int64_t serial = 0, stamp = 0;
    std::unordered_map<std::int64_t, List> lists;  // by subproject id
    std::size_t files = 0;                         // in all the lists
  };
  // The index of the lists kept for exactly that state; false when none is
  // kept for it (or its row is not as written).
  bool ReadFileListIndex(std::int64_t serial, std::int64_t stamp, FileListIndex& out);
  // Hands `use` each part of a subproject's list in order (the bytes are
  // good for the call only). False when a part is missing or not as
  // written, or when `use` said false: what was handed out before is then
  // to be dropped.
  bool ReadFileList(const FileListIndex& index, std::int64_t subproject,
                    const std::function<bool(std::string_view)>& use);
  // Keeps the project's lists for that state in place of any kept before:
  // per subproject, its number of files and its parts' bytes. `next` fills
  // one subproject's list at each call (only one list's bytes are held at
  // a time), until it says kDone; kGiveUp keeps nothing. True once kept.
  struct FileList {
    std::int64_t subproject = 0;
    std::uint32_t files = 0;
    std::vector<std::string> parts;
  };
  enum class ListStep { kList, kDone, kGiveUp };
  bool KeepFileLists(std::int64_t serial, std::int64_t stamp,
                     const std::function<ListStep(FileList&)>& next);
  // Forgets the project's kept lists (one was found damaged).
  void DropFileLists();

  // The folders outside the project's working folder that this user let
  // the project write working files in (full paths, each with its final
  // separator). A folder allowed covers the folders below it.
  bool IsFolderAllowed(const std::string& folder);
  void AllowFolder(const std::string& folder);

  // Whether the file was found damaged and made again at open.
  bool WasRebuilt() const { return m_rebuilt; }
  const std::string& FilePath() const { return m_file; }

 private:
  struct Folder;
  void Open();
  // Reads the folders below `below` (a folded folder key; empty: all) that
  // were not read before.
  void Load(const std::string& below);
  // Makes sure the rows of `folder` (folded) were read.
  void Cover(const std::string& folder);
  bool Look(std::string_view path, RecordEntry& out, bool take);
  // Trees read one by one before the rest is read at once.
  static constexpr std::size_t kTreesLoadedApart = 16;
  // The folder of `path` (made when `make`), with the path's name folded
  // into m_key.
  Folder* FolderOf(std::string_view path, bool make);
  void WritePart(const std::string& folder, std::int64_t part, const std::string& bytes);

  std::string m_project, m_user, m_file;
  std::unique_ptr<sql::Db> m_db;
  bool m_loaded = false;                   // every folder read
  std::vector<std::string> m_loadedBelow;  // else the trees read so far
  bool m_rebuilt = false;
  // The entries by folded working folder: as read at open, with what was
  // kept since.
  std::unordered_map<std::string, std::unique_ptr<Folder>> m_folders;
  std::string m_key;  // the folded name looked up last
  Folder* m_lastFolder = nullptr;
  std::string m_lastRawFolder;  // its folder as given
  std::size_t m_pending = 0;    // entries kept since the last write
  std::string m_writeError;     // why the last write failed
};

// The folder of the record file (ends in a separator).
std::string RecordFolder();

}  // namespace dadorer::workspace
