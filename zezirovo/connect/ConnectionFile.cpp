// The connection file.
//
// It holds the whole server connection list in the form in which an MFC
// CArchive stores a CMapStringToOb, little-endian throughout:
//
//   count          the number of entries, as CArchive::WriteCount writes
//                  it: a 16-bit word below 0xFFFF; else the word 0xFFFF
//                  and a 32-bit count
//   entries        count times:
//     description  the key, as CArchive writes a CString: a length byte
//                  below 0xFF, then the characters; else the byte 0xFF and
//                  a 16-bit length below 0xFFFF; else 0xFF, 0xFFFF and a
//                  32-bit length (ANSI characters, no terminator)
//     record       the connection record as the project library
//                  serializes it (ScmServerConnection::Serialize): a
//                  16-bit version (1), then the description, server name,
//                  protocol sequence and endpoint, each a string as above
//
// Reading trusts nothing in the file: every count and length is checked
// against the bytes that are left, nothing is set aside ahead of the data,
// and the first damaged entry ends the reading with the entries before it.
// An entry whose key differs from its record's description counts as
// damage, since the key is what the dialogs and the opening flow look up.
#include "connect/ConnectionFile.h"

#include <windows.h>

#include <cstdint>

namespace {

void PutWord(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool GetWord(std::string_view in, std::size_t& pos, int bytes, std::uint32_t& value) {
  if (in.size() < pos || in.size() - pos < static_cast<std::size_t>(bytes))
    return false;
  value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  pos += bytes;
  return true;
}

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = n && text ? std::string(text, n) : std::string();
  if (text)
    LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                             result.back() == ' ' || result.back() == '.'))
    result.pop_back();
  if (result.empty())
    result = "error " + std::to_string(code);
  return result;
}

}  // namespace

std::string EncodeServerConnections(const ServerConnectionMap& list) {
  std::string out;
  const std::size_t count = list.size();
  if (count < 0xFFFF) {
    PutWord(out, static_cast<std::uint32_t>(count), 2);
  } else {
    PutWord(out, 0xFFFF, 2);
    PutWord(out, static_cast<std::uint32_t>(count), 4);
  }
  for (const auto& [description, record] : list) {
    ScmServerConnection::WriteArchiveString(out, description);
    record->Serialize(out);
  }
  return out;
}

bool DecodeServerConnections(std::string_view archive, ServerConnectionMap& list) {
  std::size_t pos = 0;
  std::uint32_t count = 0;
  if (!GetWord(archive, pos, 2, count))
    return false;
  if (count == 0xFFFF && !GetWord(archive, pos, 4, count))
    return false;
  // Every entry takes bytes of the file, so a hostile count ends with the data.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string key;
    if (!ScmServerConnection::ReadArchiveString(archive, pos, key, archive.size()))
      return false;
    auto record = std::make_unique<ScmServerConnection>();
    if (!record->Deserialize(archive, pos) || record->ServerDescription() != key)
      return false;
    list[key] = std::move(record);
  }
  return pos == archive.size();
}

bool ReadConnectionFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) != FALSE && size.QuadPart >= 0;
  if (ok) {
    std::size_t want = static_cast<std::uint64_t>(size.QuadPart) > kMaxConnectionFileBytes
                           ? kMaxConnectionFileBytes
                           : static_cast<std::size_t>(size.QuadPart);
    bytes.resize(want);
    std::size_t got = 0;
    while (got < want) {
      DWORD n = 0;
      if (!ReadFile(file, bytes.data() + got, static_cast<DWORD>(want - got), &n, nullptr)) {
        ok = false;
        break;
      }
      if (n == 0)
        break;  // shorter than it said: what was read is all there is
      got += n;
    }
    bytes.resize(got);
  }
  CloseHandle(file);
  if (!ok)
    bytes.clear();
  return ok;
}

bool WriteConnectionFile(const std::string& path, const std::string& bytes, std::string& error) {
  // A name of this process's own beside the file, so that two programs
  // saving at once do not write into one new file.
  std::string fresh = path + "." + std::to_string(GetCurrentProcessId()) + "." +
                      std::to_string(GetTickCount()) + ".new";
  HANDLE file = CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = SystemMessage(GetLastError());
    return false;
  }
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    DWORD n = 0;
    ok = WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                   nullptr) != FALSE &&
         n > 0;
    done += n;
  }
  ok = ok && FlushFileBuffers(file) != FALSE;
  DWORD code = ok ? 0 : GetLastError();
  CloseHandle(file);
  if (ok && !MoveFileExA(fresh.c_str(), path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    code = GetLastError();
  }
  if (!ok) {
    DeleteFileA(fresh.c_str());
    error = SystemMessage(code ? code : ERROR_WRITE_FAULT);
  }
  return ok;
}
