#include "dadorer/ScmServerConnection.h"

#include <algorithm>
#include <cstdint>

const char* const ScmServerConnection::m_ksServerConnectionDB = "CorvidServers.dat";

namespace {
constexpr std::uint16_t kRecordVersion = 1;
constexpr std::uint16_t kRecordVersionEncrypted = 2;  // the texts, then a byte 1
constexpr std::uint16_t kRecordVersionPinned = 3;     // the texts, flags, key, pins
constexpr std::size_t kMaxPins = 4096;

void PutLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
bool GetLe(std::string_view in, std::size_t& pos, int bytes, std::uint32_t& value) {
  if (in.size() < pos || in.size() - pos < static_cast<std::size_t>(bytes))
    return false;
  value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  pos += bytes;
  return true;
}
ScmServerTrust* g_trust = nullptr;
}  // namespace

void ScmSetServerTrust(ScmServerTrust* trust) {
  g_trust = trust;
}
ScmServerTrust* ScmGetServerTrust() {
  return g_trust;
}

ScmServerConnection::ScmServerConnection() = default;
ScmServerConnection::ScmServerConnection(const ScmServerConnection& other) = default;
ScmServerConnection& ScmServerConnection::operator=(const ScmServerConnection& other) = default;
ScmServerConnection::~ScmServerConnection() = default;

bool ScmServerConnection::operator==(const ScmServerConnection& other) const {
  return m_strDescription == other.m_strDescription && m_strServerName == other.m_strServerName &&
         m_strProtocol == other.m_strProtocol && m_strEndpoint == other.m_strEndpoint &&
         m_bRequireEncryption == other.m_bRequireEncryption &&
         m_bAllowUnauthenticated == other.m_bAllowUnauthenticated &&
         m_strKeyFingerprint == other.m_strKeyFingerprint && m_pins == other.m_pins;
}

// The length prefix grows with the text, and FF or FFFF marks that a wider one follows. Length 254
// is FE, 255 is FF FF 00, 300 is FF 2C 01, and 65535 already needs the four-byte form because its
// two-byte value is the marker.
void ScmServerConnection::WriteArchiveString(std::string& archive, std::string_view text) {
  const std::size_t n = text.size();
  if (n < 0xFF) {
    PutLe(archive, static_cast<std::uint32_t>(n), 1);
  } else if (n < 0xFFFF) {
    PutLe(archive, 0xFF, 1);
    PutLe(archive, static_cast<std::uint32_t>(n), 2);
  } else {
    PutLe(archive, 0xFF, 1);
    PutLe(archive, 0xFFFF, 2);
    PutLe(archive, static_cast<std::uint32_t>(n), 4);
  }
  archive.append(text.data(), n);
}

// Works on a copy of the offset, so after a failure both offset and text are as the caller left
// them.
bool ScmServerConnection::ReadArchiveString(std::string_view archive, std::size_t& offset,
                                            std::string& text, std::size_t maxLength) {
  std::size_t pos = offset;
  std::uint32_t n = 0;
  if (!GetLe(archive, pos, 1, n))
    return false;
  if (n == 0xFF) {
    if (!GetLe(archive, pos, 2, n))
      return false;
    if (n == 0xFFFF && !GetLe(archive, pos, 4, n))
      return false;
  }
  // The length is checked against the bytes left before the copy, so a damaged prefix is refused
  // instead of being read past the end.
  if (n > maxLength || archive.size() - pos < n)
    return false;
  text.assign(archive.data() + pos, n);
  offset = pos + n;
  return true;
}

void ScmServerConnection::Serialize(std::string& archive) const {
  // A record without what a later version added keeps the older layout,
  // which older readers of the connection file know.
  const bool pinned = !m_strKeyFingerprint.empty() || m_bAllowUnauthenticated || !m_pins.empty();
  PutLe(archive,
        pinned ? kRecordVersionPinned
               : (m_bRequireEncryption ? kRecordVersionEncrypted : kRecordVersion),
        2);
  WriteArchiveString(archive, m_strDescription);
  WriteArchiveString(archive, m_strServerName);
  WriteArchiveString(archive, m_strProtocol);
  WriteArchiveString(archive, m_strEndpoint);
  if (pinned) {
    PutLe(archive, (m_bRequireEncryption ? 1u : 0u) | (m_bAllowUnauthenticated ? 2u : 0u), 1);
    WriteArchiveString(archive, m_strKeyFingerprint);
    std::size_t n = std::min(m_pins.size(), kMaxPins);
    PutLe(archive, static_cast<std::uint32_t>(n), 2);
    for (const auto& [project, pins] : m_pins) {
      if (n-- == 0)
        break;
      WriteArchiveString(archive, project);
      PutLe(archive, static_cast<std::uint32_t>(pins & 3), 1);
    }
  } else if (m_bRequireEncryption) {
    PutLe(archive, 1, 1);
  }
}

bool ScmServerConnection::Deserialize(std::string_view archive, std::size_t& offset) {
  std::size_t pos = offset;
  std::uint32_t version = 0;
  if (!GetLe(archive, pos, 2, version) ||
      (version != kRecordVersion && version != kRecordVersionEncrypted &&
       version != kRecordVersionPinned))
    return false;
  std::string fields[4];
  for (auto& f : fields)
    if (!ReadArchiveString(archive, pos, f))
      return false;
  std::uint32_t flags = 0;
  std::string fingerprint;
  std::map<std::string, int> pins;
  if (version == kRecordVersionEncrypted && (!GetLe(archive, pos, 1, flags) || flags != 1))
    return false;
  if (version == kRecordVersionPinned) {
    std::uint32_t n = 0;
    if (!GetLe(archive, pos, 1, flags) || flags > 3 ||
        !ReadArchiveString(archive, pos, fingerprint, 256) || !GetLe(archive, pos, 2, n) ||
        n > kMaxPins)
      return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      std::string project;
      std::uint32_t p = 0;
      if (!ReadArchiveString(archive, pos, project, 4096) || !GetLe(archive, pos, 1, p) || p > 3)
        return false;
      pins[project] |= static_cast<int>(p);
    }
  }
  m_bRequireEncryption = (flags & 1) != 0;
  m_bAllowUnauthenticated = (flags & 2) != 0;
  m_strKeyFingerprint = std::move(fingerprint);
  m_pins = std::move(pins);
  m_strDescription = std::move(fields[0]);
  m_strServerName = std::move(fields[1]);
  m_strProtocol = std::move(fields[2]);
  m_strEndpoint = std::move(fields[3]);
  offset = pos;
  return true;
}

ScmServerDadorer::ScmServerDadorer() = default;
ScmServerDadorer::ScmServerDadorer(const std::string& dadorerName, const std::string& fileName,
                                   const ScmServerConnection& connection)
    : m_strDadorerName(dadorerName), m_strFileName(fileName), m_connection(connection) {}
ScmServerDadorer::ScmServerDadorer(const ScmServerDadorer& other) = default;
ScmServerDadorer& ScmServerDadorer::operator=(const ScmServerDadorer& other) = default;
ScmServerDadorer::~ScmServerDadorer() = default;
