#include "fs/Fs.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "dadorer/ScmException.h"
#include "text/Text.h"

#ifdef _WIN32
#include <windows.h>
#include "text/Ansi.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace dadorer::fs {

namespace {
// The folder file `i` is in: the last whose first file is not after it.
std::size_t FolderAt(const std::vector<StatFolder>& folders, std::size_t i) {
  assert(!folders.empty() && folders.front().first == 0);
  auto it = std::upper_bound(folders.begin(), folders.end(), i,
                             [](std::size_t x, const StatFolder& f) { return x < f.first; });
  return static_cast<std::size_t>(it - folders.begin()) - 1;
}

// Takes the code as a parameter instead of reading it here, so a caller can save it before
// clean-up calls overwrite it, as WriteAtomic does. `what` is a verb phrase that fits between
// "Unable to" and the quoted path.
[[noreturn]] void IoFail(const std::string& what, const std::string& path, long code) {
#ifdef _WIN32
  std::string reason = "error " + std::to_string(code);
#else
  std::string reason = std::strerror(static_cast<int>(code));
#endif
  ThrowScmException(kScmErrIo, "Unable to " + what + " \"" + path + "\" (" + reason + ").", code);
}
// Keeping the whole path as prefix puts the temporary file in the target's folder, so the later
// rename stays within one file system. Process 812 writing a.txt gets a.txt.cvtmp812_1 on its
// first call and a number one higher on the next.
std::string TempNameFor(const std::string& path) {
  static unsigned counter = 0;
#ifdef _WIN32
  unsigned pid = GetCurrentProcessId();
#else
  unsigned pid = static_cast<unsigned>(getpid());
#endif
  return path + ".cvtmp" + std::to_string(pid) + "_" + std::to_string(++counter);
}

std::atomic<FaultHook> g_faultHook{nullptr};
bool Faulted(const char* operation, const std::string& path) {
  FaultHook hook = g_faultHook.load();
  return hook && hook(operation, path);
}
}  // namespace

#ifdef _WIN32
namespace {
std::wstring W(const std::string& p) {
  return dadorer::text::Utf8ToWide(p);
}
std::int64_t FileTimeToNs(const FILETIME& ft) {
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  return (static_cast<std::int64_t>(u.QuadPart) - 116444736000000000LL) * 100;
}
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE x) : h(x) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
  }
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
};
// Only files on a disk are read or written here: a pipe or a device named
// where a pack or a working file belongs would block or never end.
void RequireDiskFile(const Handle& h, const std::string& path) {
  if (GetFileType(h.h) != FILE_TYPE_DISK)
    ThrowScmException(kScmErrIo, "\"" + path + "\" is not a regular file.");
}
}  // namespace

// A failed query returns the untouched FileStat whatever the reason, so a path that may not be
// queried looks like a missing one.
FileStat Stat(const std::string& path) {
  FileStat st;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(W(path).c_str(), GetFileExInfoStandard, &data))
    return st;
  st.exists = true;
  st.isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  st.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // The high half is widened before the shift, because a 32-bit value can't be shifted by 32. High
  // 1 and low 5 give 4294967301.
  st.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  st.mtimeNs = FileTimeToNs(data.ftLastWriteTime);
  // Here ctimeNs is the creation time; the POSIX half fills it with the time of the last status
  // change.
  st.ctimeNs = FileTimeToNs(data.ftCreationTime);
  return st;
}

namespace {
void StatRun(const std::vector<StatFolder>& folders, std::size_t from, std::size_t to,
             const std::function<std::string_view(std::size_t)>& name,
             const std::function<FileStat&(std::size_t)>& slot) {
  std::size_t f = FolderAt(folders, from);
  std::string path;
  for (std::size_t i = from; i < to; ++i) {
    while (f + 1 < folders.size() && folders[f + 1].first <= i)
      ++f;
    path.assign(folders[f].path).append(name(i));
    slot(i) = Stat(path);
  }
}
}  // namespace

std::string ReadAll(const std::string& path, std::uint64_t maxSize) {
  Handle h(CreateFileW(W(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok())
    IoFail("read", path, static_cast<long>(GetLastError()));
  RequireDiskFile(h, path);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h.h, &size))
    IoFail("read", path, static_cast<long>(GetLastError()));
  if (static_cast<std::uint64_t>(size.QuadPart) > maxSize)
    ThrowScmException(kScmErrIo, "The file \"" + path + "\" is too large.");
  std::string out(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1 << 30));
    if (!ReadFile(h.h, out.data() + done, want, &got, nullptr))
      IoFail("read", path, static_cast<long>(GetLastError()));
    if (got == 0)
      break;
    done += got;
  }
  out.resize(done);
  return out;
}

namespace {
// `path` serves only the error message: WriteAtomic passes its target, so an error names that file
// and not the temporary one.
void WriteAllTo(HANDLE h, std::string_view data, const std::string& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 30));
    if (!WriteFile(h, data.data() + done, want, &put, nullptr))
      IoFail("write", path, static_cast<long>(GetLastError()));
    done += put;
  }
}
}  // namespace

void WriteAtomic(const std::string& path, std::string_view content, bool sync, bool) {
  std::string tmp = TempNameFor(path);
  {
    Handle h(CreateFileW(W(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.ok())
      IoFail("write", path, static_cast<long>(GetLastError()));
    try {
      WriteAllTo(h.h, content, path);
      if (sync)
        FlushFileBuffers(h.h);
    } catch (...) {
      CloseHandle(h.h);
      h.h = INVALID_HANDLE_VALUE;
      DeleteFileW(W(tmp).c_str());
      throw;
    }
  }
  DWORD attrs = GetFileAttributesW(W(path).c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(W(path).c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
  if (!MoveFileExW(W(tmp).c_str(), W(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    long err = static_cast<long>(GetLastError());
    DeleteFileW(W(tmp).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES)
      SetFileAttributesW(W(path).c_str(), attrs);
    IoFail("write", path, err);
  }
}

namespace {
// The fault hook is asked in the same call that flushes, so a flush that is
// left out is missing from a fault test's record too.
void FlushOrFail(HANDLE h, const std::string& path) {
  if (Faulted("flush", path))
    IoFail("flush", path, ERROR_WRITE_FAULT);
  if (!FlushFileBuffers(h))
    IoFail("flush", path, static_cast<long>(GetLastError()));
}

bool WriteAtImpl(const std::string& path, std::uint64_t offset, std::string_view data, bool sync) {
  bool existed = GetFileAttributesW(W(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  Handle h(CreateFileW(W(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok())
    IoFail("write", path, static_cast<long>(GetLastError()));
  RequireDiskFile(h, path);
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(h.h, pos, nullptr, FILE_BEGIN))
    IoFail("write", path, static_cast<long>(GetLastError()));
  if (Faulted("write", path))
    IoFail("write", path, ERROR_WRITE_FAULT);
  WriteAllTo(h.h, data, path);
  if (!SetEndOfFile(h.h))
    IoFail("write", path, static_cast<long>(GetLastError()));
  if (sync)
    FlushOrFail(h.h, path);
  return !existed;
}
}  // namespace

bool WriteAtAndSync(const std::string& path, std::uint64_t offset, std::string_view data) {
  return WriteAtImpl(path, offset, data, true);
}
bool WriteAtNoSync(const std::string& path, std::uint64_t offset, std::string_view data) {
  return WriteAtImpl(path, offset, data, false);
}
// Opens for writing because FlushFileBuffers requires write access. A missing file is an error and
// is not created.
void SyncFile(const std::string& path) {
  Handle h(CreateFileW(W(path).c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok())
    IoFail("flush", path, static_cast<long>(GetLastError()));
  FlushOrFail(h.h, path);
}

std::string ReadAt(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  Handle h(CreateFileW(W(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok())
    IoFail("read", path, static_cast<long>(GetLastError()));
  RequireDiskFile(h, path);
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(h.h, pos, nullptr, FILE_BEGIN))
    IoFail("read", path, static_cast<long>(GetLastError()));
  std::string out(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    DWORD got = 0;
    if (!ReadFile(h.h, out.data() + done, static_cast<DWORD>(out.size() - done), &got, nullptr))
      IoFail("read", path, static_cast<long>(GetLastError()));
    if (got == 0)
      break;
    done += got;
  }
  if (done != out.size())
    ThrowScmException(kScmErrNotAProject, "The vault file \"" + path + "\" is cut short.");
  return out;
}

void SetReadOnly(const std::string& path, bool readOnly) {
  DWORD attrs = GetFileAttributesW(W(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    IoFail("change the attributes of", path, static_cast<long>(GetLastError()));
  DWORD want = readOnly ? (attrs | FILE_ATTRIBUTE_READONLY) : (attrs & ~FILE_ATTRIBUTE_READONLY);
  if (want != attrs && !SetFileAttributesW(W(path).c_str(), want))
    IoFail("change the attributes of", path, static_cast<long>(GetLastError()));
}

// The read-only attribute is lifted for the change and restored on success and failure alike, so
// errors are held in `err` and thrown only at the end.
void SetModTime(const std::string& path, std::int64_t unixSeconds) {
  DWORD attrs = GetFileAttributesW(W(path).c_str());
  bool ro = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
  if (ro)
    SetFileAttributesW(W(path).c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
  Handle h(CreateFileW(W(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  long err = h.ok() ? 0 : static_cast<long>(GetLastError());
  if (h.ok()) {
    ULARGE_INTEGER u;
    // The reverse of FileTimeToNs, from whole seconds: 1 becomes 116444736010000000.
    u.QuadPart = static_cast<ULONGLONG>(unixSeconds * 10000000LL + 116444736000000000LL);
    FILETIME ft;
    ft.dwLowDateTime = u.LowPart;
    ft.dwHighDateTime = u.HighPart;
    if (!SetFileTime(h.h, nullptr, nullptr, &ft))
      err = static_cast<long>(GetLastError());
  }
  if (ro)
    SetFileAttributesW(W(path).c_str(), attrs);
  if (err)
    IoFail("set the time of", path, err);
}

// A file that is already gone counts as removed. DeleteFileW refuses read-only files, hence the
// attribute change first.
bool RemoveFile(const std::string& path) {
  DWORD attrs = GetFileAttributesW(W(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return true;
  if (attrs & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(W(path).c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
  return DeleteFileW(W(path).c_str()) != 0;
}

// Recurses upwards until a folder exists, then creates on the way back: with only a present, a/b/c
// makes a/b and then a/b/c. The test parent != f ends the recursion where a path is its own
// parent.
void MakeDirs(const std::string& folder) {
  std::string f = dadorer::text::WithoutTrailingSeparator(folder);
  if (f.empty() || Stat(f).isDir)
    return;
  std::string parent = dadorer::text::WithoutTrailingSeparator(dadorer::text::FolderOf(f));
  if (!parent.empty() && parent != f)
    MakeDirs(parent);
  // An existing folder is accepted because another process may create it after the check above.
  if (!CreateDirectoryW(W(f).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    IoFail("create the folder", f, static_cast<long>(GetLastError()));
}

// Does nothing on Windows, where the moves ask for MOVEFILE_WRITE_THROUGH instead.
void SyncDir(const std::string&) {}

// Without MOVEFILE_REPLACE_EXISTING the move fails if `to` exists. False doesn't tell that case
// from other errors.
bool MoveNoReplace(const std::string& from, const std::string& to) {
  return MoveFileExW(W(from).c_str(), W(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool RemoveDir(const std::string& folder) {
  return RemoveDirectoryW(W(dadorer::text::WithoutTrailingSeparator(folder)).c_str()) != 0;
}

bool ListFiles(const std::string& folder, const std::function<void(std::string_view)>& file) {
  WIN32_FIND_DATAW found;
  std::wstring pattern = W(dadorer::text::WithoutTrailingSeparator(folder)) + L"\\*";
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                              nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  do {
    const DWORD a = found.dwFileAttributes;
    // A symbolic link (or a junction) names another file: it is not one of
    // the folder's own.
    const bool link = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                       found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
    if ((a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_DEVICE) || link)
      continue;
    file(dadorer::text::WideToUtf8(found.cFileName));
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return true;
}

#else  // POSIX

namespace {
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0)
      ::close(fd);
  }
};
// Opens `path` only when it is a regular file. A FIFO or a device put where a
// pack or a working file belongs would otherwise block the open (or the read)
// for as long as nobody writes to it: the open does not wait, and anything but
// a regular file is refused before a byte moves.
int OpenRegular(const std::string& path, int flags, const std::string& what, mode_t mode = 0) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == ENXIO)  // a FIFO opened for writing with no reader
      ThrowScmException(kScmErrIo, "\"" + path + "\" is not a regular file.");
    IoFail(what, path, errno);
  }
  struct stat s;
  if (::fstat(fd, &s) != 0) {
    int err = errno;
    ::close(fd);
    IoFail(what, path, err);
  }
  if (!S_ISREG(s.st_mode)) {
    ::close(fd);
    ThrowScmException(kScmErrIo, "\"" + path + "\" is not a regular file.");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}
std::int64_t Ns(const struct timespec& ts) {
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
void WriteAll(int fd, std::string_view data, const std::string& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      IoFail("write", path, errno);
    }
    done += static_cast<std::size_t>(n);
  }
}
}  // namespace

namespace {
FileStat FromStat(const struct stat& s) {
  FileStat st;
  st.exists = true;
  st.isDir = S_ISDIR(s.st_mode);
  // Judged by the owner's write bit alone, the bit SetReadOnly always changes in both directions.
  st.readOnly = (s.st_mode & S_IWUSR) == 0;
  st.size = static_cast<std::uint64_t>(s.st_size);
  st.mtimeNs = Ns(s.st_mtim);
  st.ctimeNs = Ns(s.st_ctim);
  st.inode = static_cast<std::uint64_t>(s.st_ino);
  return st;
}
}  // namespace

namespace {
FileStat StatOf(const char* path) {
  struct stat s;
  if (::stat(path, &s) != 0)
    return FileStat{};
  return FromStat(s);
}
}  // namespace

FileStat Stat(const std::string& path) {
  return StatOf(path.c_str());
}

namespace {
// Stats files [from, to) into their slots, each relative to its folder opened
// once: the system then looks up only the file's own name, not every folder
// of the path again. Nothing here takes memory from the heap: a thread's
// first allocation sets up an arena of its own, which costs more than the
// thread's stats.
void StatRun(const std::vector<StatFolder>& folders, std::size_t from, std::size_t to,
             const std::function<std::string_view(std::size_t)>& name,
             const std::function<FileStat&(std::size_t)>& slot) {
#ifdef O_PATH
  constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  char path[4096];  // a folder's path, then a file's after it
  Fd dir(-1);
  std::size_t f = FolderAt(folders, from);
  std::size_t opened = folders.size();  // the folder dir is for; none yet
  for (std::size_t i = from; i < to; ++i) {
    while (f + 1 < folders.size() && folders[f + 1].first <= i)
      ++f;
    const std::string_view folder = folders[f].path;
    const std::string_view file = name(i);  // its bytes end at a NUL
    if (folder.size() + file.size() >= sizeof path) {
      slot(i) = FileStat{};  // longer than any path the system takes
      continue;
    }
    // Only where the file's path is the folder's and a plain name after it.
    const bool relative =
        !folder.empty() && folder.back() == '/' && !file.empty() && file.front() != '/';
    if (relative && opened != f) {
      if (dir.fd >= 0)
        ::close(dir.fd);
      std::memcpy(path, folder.data(), folder.size());
      path[folder.size()] = '\0';
      dir.fd = ::open(path, kDirFlags);
      opened = f;
    }
    struct stat s;
    if (relative && dir.fd >= 0) {
      slot(i) = ::fstatat(dir.fd, file.data(), &s, 0) == 0 ? FromStat(s) : FileStat{};
    } else {
      std::memcpy(path, folder.data(), folder.size());
      std::memcpy(path + folder.size(), file.data(), file.size());
      path[folder.size() + file.size()] = '\0';
      slot(i) = StatOf(path);
    }
  }
}
}  // namespace

std::string ReadAll(const std::string& path, std::uint64_t maxSize) {
  Fd f(OpenRegular(path, O_RDONLY, "read"));
  struct stat s;
  if (::fstat(f.fd, &s) != 0)
    IoFail("read", path, errno);
  if (static_cast<std::uint64_t>(s.st_size) > maxSize)
    ThrowScmException(kScmErrIo, "The file \"" + path + "\" is too large.");
  std::string out;
  out.resize(static_cast<std::size_t>(s.st_size));
  std::size_t done = 0;
  for (;;) {
    if (done == out.size())
      out.resize(out.size() + 4096);
    ssize_t n = ::read(f.fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      IoFail("read", path, errno);
    }
    if (n == 0)
      break;
    done += static_cast<std::size_t>(n);
    if (done > maxSize)
      ThrowScmException(kScmErrIo, "The file \"" + path + "\" is too large.");
  }
  out.resize(done);
  return out;
}

void WriteAtomic(const std::string& path, std::string_view content, bool sync, bool ownerOnly) {
  std::string tmp = TempNameFor(path);
  struct stat old;
  bool existed = ::stat(path.c_str(), &old) == 0;
  {
    Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ownerOnly ? 0600 : 0666));
    if (f.fd < 0)
      IoFail("write", path, errno);
    try {
      // The mode is set before the content goes in.
      if (ownerOnly)
        ::fchmod(f.fd, 0600);
      else if (existed)
        ::fchmod(f.fd, old.st_mode & 07777);
      WriteAll(f.fd, content, path);
      if (sync && ::fsync(f.fd) != 0)
        IoFail("flush", path, errno);
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    IoFail("write", path, err);
  }
  if (sync)
    SyncDir(dadorer::text::FolderOf(path));
}

namespace {
// The fault hook is asked in the same call that flushes, so a flush that is
// left out is missing from a fault test's record too.
void FlushOrFail(int fd, const std::string& path) {
  if (Faulted("flush", path))
    IoFail("flush", path, EIO);
  // fdatasync may leave out metadata such as times, but includes a changed file size, which
  // reading the data back needs.
  if (::fdatasync(fd) != 0)
    IoFail("flush", path, errno);
}

bool WriteAtImpl(const std::string& path, std::uint64_t offset, std::string_view data, bool sync) {
  bool created = ::access(path.c_str(), F_OK) != 0;
  Fd f(OpenRegular(path, O_WRONLY | O_CREAT, "write", 0644));
  if (Faulted("write", path))
    IoFail("write", path, EIO);
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n =
        ::pwrite(f.fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      IoFail("write", path, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::ftruncate(f.fd, static_cast<off_t>(offset + data.size())) != 0)
    IoFail("write", path, errno);
  if (!sync)
    return created;
  FlushOrFail(f.fd, path);
  if (created)
    SyncDir(dadorer::text::FolderOf(path));
  return created;
}
}  // namespace

bool WriteAtAndSync(const std::string& path, std::uint64_t offset, std::string_view data) {
  return WriteAtImpl(path, offset, data, true);
}
bool WriteAtNoSync(const std::string& path, std::uint64_t offset, std::string_view data) {
  return WriteAtImpl(path, offset, data, false);
}
void SyncFile(const std::string& path) {
  Fd f(OpenRegular(path, O_WRONLY, "flush"));
  FlushOrFail(f.fd, path);
}

std::string ReadAt(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  Fd f(OpenRegular(path, O_RDONLY, "read"));
  std::string out(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n =
        ::pread(f.fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      IoFail("read", path, errno);
    }
    if (n == 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  if (done != out.size())
    ThrowScmException(kScmErrNotAProject, "The vault file \"" + path + "\" is cut short.");
  return out;
}

void SetReadOnly(const std::string& path, bool readOnly) {
  struct stat s;
  if (::stat(path.c_str(), &s) != 0)
    IoFail("change the attributes of", path, errno);
  mode_t mode = s.st_mode & 07777;
  // Read-only clears all three write bits, but the way back restores only the owner's: 0664
  // becomes 0444 and then 0644.
  mode_t want =
      readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  if (want != mode && ::chmod(path.c_str(), want) != 0)
    IoFail("change the attributes of", path, errno);
}

// Sets the access time to the same second; the Windows version leaves that time alone.
void SetModTime(const std::string& path, std::int64_t unixSeconds) {
  struct timespec ts[2];
  ts[0].tv_sec = static_cast<time_t>(unixSeconds);
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  if (::utimensat(AT_FDCWD, path.c_str(), ts, 0) != 0)
    IoFail("set the time of", path, errno);
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

void MakeDirs(const std::string& folder) {
  std::string f = dadorer::text::WithoutTrailingSeparator(folder);
  if (f.empty() || Stat(f).isDir)
    return;
  std::string parent = dadorer::text::WithoutTrailingSeparator(dadorer::text::FolderOf(f));
  if (!parent.empty() && parent != f)
    MakeDirs(parent);
  if (::mkdir(f.c_str(), 0777) != 0 && errno != EEXIST)
    IoFail("create the folder", f, errno);
  if (!parent.empty())
    SyncDir(parent);
}

// An empty name stands for the current folder. A folder that can't be opened or flushed is not
// reported to the caller.
void SyncDir(const std::string& folder) {
  std::string f = folder.empty() ? "." : folder;
  Fd d(::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0)
    ::fsync(d.fd);
}

bool MoveNoReplace(const std::string& from, const std::string& to) {
  // link fails with EEXIST if the target exists, so check and creation are one step. Until the
  // unlink the file has both names.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST)
    return false;
  // A file system without hard links: check, then rename.
  if (Stat(to).exists)
    return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveDir(const std::string& folder) {
  return ::rmdir(dadorer::text::WithoutTrailingSeparator(folder).c_str()) == 0;
}

bool ListFiles(const std::string& folder, const std::function<void(std::string_view)>& file) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    return false;
  while (const struct dirent* e = ::readdir(dir)) {
    bool regular = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN) {  // a file system that does not say: asked
      struct stat s;
      regular =
          ::fstatat(::dirfd(dir), e->d_name, &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(s.st_mode);
    }
    if (regular)
      file(e->d_name);
  }
  ::closedir(dir);
  return true;
}

#endif

bool Exists(const std::string& path) {
  return Stat(path).exists;
}

void StatMany(const std::vector<StatFolder>& folders, std::size_t count,
              const std::function<std::string_view(std::size_t)>& name,
              const std::function<FileStat&(std::size_t)>& slot,
              const std::function<void()>& meanwhile) {
  // Starting a thread costs about as much as statting a hundred or two
  // files, and starting more of them slows the ones already running: a
  // thread for each 250 files. More threads than processors only wait for
  // each other.
  constexpr std::size_t kPerThread = 250;
  constexpr std::size_t kMaxThreads = 16;
  std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  std::size_t threads = std::min({kMaxThreads, processors, count / kPerThread});
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    constexpr std::size_t kChunk = 64;
    for (;;) {
      std::size_t from = next.fetch_add(kChunk);
      if (from >= count)
        return;
      std::size_t to = std::min(count, from + kChunk);
      StatRun(folders, from, to, name, slot);
    }
  };
  // This thread does the caller's other work first, then joins the stats:
  // the helpers take its share too.
  std::vector<std::thread> helpers;
  try {
    for (std::size_t t = meanwhile ? 0 : 1; t < threads; ++t)
      helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No thread to be had: this one does it all.
  }
  std::exception_ptr failed;
  if (meanwhile) {
    try {
      meanwhile();
    } catch (...) {
      failed = std::current_exception();
      next = count;  // the helpers stop after their current run
    }
  }
  if (!failed)
    work();
  for (auto& h : helpers)
    h.join();
  if (failed)
    std::rethrow_exception(failed);
}

void SetFaultHookForTests(FaultHook hook) {
  g_faultHook = hook;
}

}  // namespace dadorer::fs
