#include "Spool.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "Crypto.h"
#include "Wire.h"

namespace dadorer::remote {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSpoolPrefix = "corvid-spool-";

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool IsDiskFull(int error) {
#ifdef EDQUOT
  if (error == EDQUOT)
    return true;
#endif
  return error == ENOSPC;
}

int Seek(std::FILE* f, std::uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(f, static_cast<long long>(offset), SEEK_SET);
#else
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET);
#endif
}

}  // namespace

SpoolFile::SpoolFile(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  path_ = folder / (kSpoolPrefix + Hex(RandomBytes(12)));
#ifdef _WIN32
  file_ = _wfopen(path_.c_str(), L"w+bD");  // D: removed when closed, even by a crash
#else
  file_ = std::fopen(path_.c_str(), "w+b");
#endif
  if (!file_)
    Fail("cannot make the temporary file", errno);
}

SpoolFile::~SpoolFile() {
  if (file_)
    std::fclose(file_);
  std::error_code ec;
  fs::remove(path_, ec);
}

void SpoolFile::Fail(const char* what, int error) const {
  bool full = IsDiskFull(error);
  throw SpoolError(
      std::string(what) + " " + path_.string() + ": " +
          (full ? std::string("the disk is full") : std::system_category().message(error)),
      full);
}

void SpoolFile::Append(std::string_view bytes) {
  if (reading_)
    throw SpoolError("a spool is appended to after it was read", false);
  if (bytes.empty())
    return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    Fail("cannot write the temporary file", errno ? errno : EIO);
  size_ += bytes.size();
}

void SpoolFile::Rewind() {
  errno = 0;
  // The buffered end reaches the disk here, so a full disk shows before the
  // first read rather than as bytes missing.
  if (std::fflush(file_) != 0 || Seek(file_, 0) != 0)
    Fail("cannot write the temporary file", errno ? errno : EIO);
  reading_ = true;
  readPos_ = 0;
}

void SpoolFile::Read(void* out, std::size_t n) {
  if (!reading_)
    Rewind();
  if (n > Left())
    throw ProtocolError("a request shorter than its contents say");
  if (n && std::fread(out, 1, n, file_) != n)
    Fail("cannot read the temporary file", errno ? errno : EIO);
  readPos_ += n;
}

fs::path SpoolFile::TempFolder() {
  std::error_code ec;
  fs::path p = fs::temp_directory_path(ec);
  if (ec)
    p = fs::current_path(ec);
  return p;
}

void SpoolFile::RemoveLeftovers(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(kSpoolPrefix, 0) == 0)
      fs::remove(it->path(), ec);
}

void SpoolReader::Take(void* out, std::size_t n) {
  if (n > spool_.Left())
    throw ProtocolError("a request shorter than its contents say");
  spool_.Read(out, n);
}

std::uint8_t SpoolReader::U8() {
  unsigned char b;
  Take(&b, 1);
  return b;
}
std::uint16_t SpoolReader::U16() {
  unsigned char b[2];
  Take(b, 2);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}
std::uint32_t SpoolReader::U32() {
  unsigned char b[4];
  Take(b, 4);
  return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
         std::uint32_t(b[3]);
}
std::uint64_t SpoolReader::U64() {
  std::uint64_t hi = U32();
  return (hi << 32) | U32();
}
std::string SpoolReader::Str(std::uint64_t max) {
  std::uint32_t n = U32();
  if (n > max)
    throw ProtocolError("a string over its limit");
  return Raw(n);
}
std::string SpoolReader::Raw(std::uint64_t n) {
  if (n > spool_.Left())
    throw ProtocolError("a request shorter than its contents say");
  std::string out(static_cast<std::size_t>(n), '\0');
  Take(out.data(), out.size());
  return out;
}
void SpoolReader::End() const {
  if (spool_.Left())
    throw ProtocolError("trailing bytes in a request");
}

}  // namespace dadorer::remote
