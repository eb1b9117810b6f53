// File-system calls of the engine, with UTF-8 paths on every platform.
// Failures throw ScmException (kScmErrIo) naming the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dadorer::fs {

struct FileStat {
  bool exists = false;
  bool isDir = false;
  bool readOnly = false;
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;  // last write, nanoseconds since 1970
  std::int64_t ctimeNs = 0;  // status change (POSIX) or creation (Windows)
  std::uint64_t inode = 0;   // file identity where the system gives one
};

FileStat Stat(const std::string& path);
bool Exists(const std::string& path);
// The files a sweep stats, folder by folder: a folder's files are those
// from its `first` up to the next folder's (the last folder's, up to the
// count of files).
struct StatFolder {
  std::string_view path;  // the folder, as a file's path begins
  std::size_t first = 0;
};
// The stats of many files at once: a few threads share a long list, since a
// stat costs a system call and a path lookup each. File i's stat is that of
// the path its folder's path and `name(i)` make together; it is put in the
// place `slot` names for i. Both are asked from several threads at once, once
// for each index, so a large sweep's stats go straight to the files they are
// for and no path is made for them. Each name's bytes are followed by a NUL,
// as a std::string's are. `meanwhile` (may be empty) runs on this thread
// while the others stat (this one then helps with what is left); an
// exception from it reaches the caller once the others have stopped.
void StatMany(const std::vector<StatFolder>& folders, std::size_t count,
              const std::function<std::string_view(std::size_t)>& name,
              const std::function<FileStat&(std::size_t)>& slot,
              const std::function<void()>& meanwhile);

// Calls `file` with the name of each regular file in `folder` (not of a
// link, a folder or a device), in the order the system lists them; names
// only, with no path or stat made for each: a walk over a large tree costs
// little more than reading its folders. False (and no call) when the folder
// cannot be read.
bool ListFiles(const std::string& folder, const std::function<void(std::string_view)>& file);

// The whole file. maxSize bounds what is read (larger: an error).
std::string ReadAll(const std::string& path, std::uint64_t maxSize = (1ull << 31));

// Replaces the file's content by writing a temporary file beside it and
// renaming it over the old one, so a reader never sees half a file. The
// read-only flag of an existing file does not stop it. sync: flush to disk.
// ownerOnly: a secret's file, readable and writable by its owner alone (on
// POSIX systems; Windows gives a file the folder's access rules).
void WriteAtomic(const std::string& path, std::string_view content, bool sync,
                 bool ownerOnly = false);

// Writes `data` at `offset` of the file (created when missing), cuts the file
// there and flushes it to disk. Returns true when the file was created.
bool WriteAtAndSync(const std::string& path, std::uint64_t offset, std::string_view data);
// The same without the flush: the caller flushes later with SyncFile (and
// the folder with SyncDir when the file was created).
bool WriteAtNoSync(const std::string& path, std::uint64_t offset, std::string_view data);
// Flushes a file's written data to disk.
void SyncFile(const std::string& path);

// For fault tests: when set, WriteAtAndSync and WriteAtNoSync ask the hook
// before their write ("write"), and WriteAtAndSync and SyncFile before their
// flush ("flush"), and fail as the system would where the hook says so.
// nullptr removes it.
using FaultHook = bool (*)(const char* operation, const std::string& path);
void SetFaultHookForTests(FaultHook hook);
std::string ReadAt(const std::string& path, std::uint64_t offset, std::uint64_t length);

void SetReadOnly(const std::string& path, bool readOnly);
void SetModTime(const std::string& path, std::int64_t unixSeconds);
// Removes a file (also a read-only one); false when it could not be removed.
bool RemoveFile(const std::string& path);
// Creates a folder and its parents; syncs the parent of each folder made.
void MakeDirs(const std::string& folder);
// Flushes a folder's entries to disk (no-op where the system needs none).
void SyncDir(const std::string& folder);
bool RemoveDir(const std::string& folder);
// Moves a file to a name that must not exist yet; false when it exists or
// the move fails.
bool MoveNoReplace(const std::string& from, const std::string& to);

}  // namespace dadorer::fs
