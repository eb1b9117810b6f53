// Bytes too many to keep in memory, kept in a temporary file instead: a
// change set being gathered by a client, or a long request arriving at the
// server. The file is removed when the spool is destroyed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dadorer::remote {

// The spool file could not be made, written or read. `diskFull` when the
// disk (or the user's quota) had no room left.
class SpoolError : public std::runtime_error {
 public:
  SpoolError(const std::string& what, bool diskFull)
      : std::runtime_error(what), diskFull_(diskFull) {}
  bool DiskFull() const { return diskFull_; }

 private:
  bool diskFull_;
};

class SpoolFile {
 public:
  // A new, empty file in `folder` (made if missing).
  explicit SpoolFile(const std::filesystem::path& folder);
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  void Append(std::string_view bytes);
  std::uint64_t Size() const { return size_; }
  // Reading starts again at the first byte; appending after reading is not
  // allowed.
  void Rewind();
  // Exactly n bytes from where reading is; SpoolError when fewer are left.
  void Read(void* out, std::size_t n);
  std::uint64_t Left() const { return size_ - readPos_; }
  const std::filesystem::path& Path() const { return path_; }

  // Where spools go when the caller has no folder of its own.
  static std::filesystem::path TempFolder();
  // Removes spool files left in `folder` by a process that was killed.
  static void RemoveLeftovers(const std::filesystem::path& folder);

 private:
  [[noreturn]] void Fail(const char* what, int error) const;
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0, readPos_ = 0;
  bool reading_ = false;
};

// Reads values from a spool as Reader reads them from a body: each read
// that would pass the end is a ProtocolError.
class SpoolReader {
 public:
  explicit SpoolReader(SpoolFile& spool) : spool_(spool) {}
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::uint64_t U64();
  std::string Str(std::uint64_t max);
  std::string Raw(std::uint64_t n);
  std::uint64_t Left() const { return spool_.Left(); }
  void End() const;

 private:
  void Take(void* out, std::size_t n);
  SpoolFile& spool_;
};

}  // namespace dadorer::remote
