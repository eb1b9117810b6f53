// Records of the server side: how to reach a Corvid server, and one project
// on a server. Plain values: copies are independent.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

class ScmServerConnection {
 public:
  ScmServerConnection();
  ScmServerConnection(const ScmServerConnection& other);
  ScmServerConnection& operator=(const ScmServerConnection& other);
  virtual ~ScmServerConnection();

  // The user's name for the connection; the key of the connection list.
  std::string ServerDescription() const { return m_strDescription; }
  void SetServerDescription(const std::string& description) { m_strDescription = description; }
  // The network address of the server.
  std::string ServerName() const { return m_strServerName; }
  void SetServerName(const std::string& serverName) { m_strServerName = serverName; }
  // An RPC protocol sequence ("ncacn_ip_tcp", "ncacn_nb_nb", "ncacn_np").
  std::string ServerProtocol() const { return m_strProtocol; }
  void SetServerProtocol(const std::string& protocol) { m_strProtocol = protocol; }
  // The endpoint on the server (a port, or "\pipe\name" for a named pipe).
  std::string ServerEndpoint() const { return m_strEndpoint; }
  void SetServerEndpoint(const std::string& endpoint) { m_strEndpoint = endpoint; }
  // Whether every connection through this record must be encrypted, whatever
  // the server says in the clear before it has proved anything (off by
  // default; a project that wants encryption is also remembered for the rest
  // of the process once seen).
  bool RequireEncryption() const { return m_bRequireEncryption; }
  void SetRequireEncryption(bool require) { m_bRequireEncryption = require; }

  // The fingerprint ("SHA256:...") of the server's signing key, pinned on
  // first contact; empty before it. A server that shows another key is
  // refused.
  std::string ServerKeyFingerprint() const { return m_strKeyFingerprint; }
  void SetServerKeyFingerprint(const std::string& fingerprint) {
    m_strKeyFingerprint = fingerprint;
  }
  // Whether the user allowed a server of protocol version 2 at this address
  // (it has no key and so cannot prove who it is; off by default).
  bool AllowUnauthenticated() const { return m_bAllowUnauthenticated; }
  void SetAllowUnauthenticated(bool allow) { m_bAllowUnauthenticated = allow; }
  // What each project on the server once asked for (kPinSecurity,
  // kPinEncryption), by project name folded to lower case ("" for the whole
  // server); only ever raised by what a server says.
  static constexpr int kPinSecurity = 1;
  static constexpr int kPinEncryption = 2;
  const std::map<std::string, int>& ProjectPins() const { return m_pins; }
  void SetProjectPins(const std::map<std::string, int>& pins) { m_pins = pins; }
  // Forgets the key and the pins, so that the next contact is a first one.
  void ForgetServerKey() {
    m_strKeyFingerprint.clear();
    m_pins.clear();
  }

  bool operator==(const ScmServerConnection& other) const;

  // Serialization for the connection file. The record is written as a
  // version word followed by its four texts, each in the archive form of a
  // string (a length byte below 0xFF; else 0xFF and a 16-bit length below
  // 0xFFFF; else 0xFF, 0xFFFF and a 32-bit length; little-endian), so it sits
  // inside an archive written in that form. Version 1 is exactly that;
  // version 2, written only for a record that requires encryption, adds one
  // byte (1) after the texts; version 3, written only for a record that
  // pins a key or allows an unauthenticated server, adds a flags byte (1:
  // require encryption, 2: allow unauthenticated), the key's fingerprint as
  // an archive string, a 16-bit count of project pins and each pin as the
  // folded project name (an archive string) and its byte.
  void Serialize(std::string& archive) const;
  // Reads a record from `archive` at `offset` and advances `offset`. Returns
  // false, leaving *this and `offset` unchanged, when the data is damaged or
  // cut short (texts are limited to 64 KiB).
  bool Deserialize(std::string_view archive, std::size_t& offset);

  // Helpers for the archive form of one string (used by Serialize).
  static void WriteArchiveString(std::string& archive, std::string_view text);
  static bool ReadArchiveString(std::string_view archive, std::size_t& offset, std::string& text,
                                std::size_t maxLength = 65536);

  // The file name of the connection file.
  static const char* const m_ksServerConnectionDB;

 private:
  std::string m_strDescription;
  std::string m_strServerName;
  std::string m_strProtocol;
  std::string m_strEndpoint;
  bool m_bRequireEncryption = false;
  bool m_bAllowUnauthenticated = false;
  std::string m_strKeyFingerprint;
  std::map<std::string, int> m_pins;
};

// What a host program decides and keeps about the servers its user talks
// to. Without one, a first key is trusted and pins last for the process.
class ScmServerTrust {
 public:
  virtual ~ScmServerTrust() = default;
  // First contact with a server whose record pins no key: whether to trust
  // the key with `fingerprint`. False refuses the server; `refusal` may
  // then say why and what to do.
  virtual bool TrustNewServer(const ScmServerConnection& server, const std::string& fingerprint,
                              std::string& refusal) = 0;
  // How the user accepts a new key of this server (for the refusal of a
  // changed key), e.g. "run corvid with --trust FINGERPRINT".
  virtual std::string HowToAcceptKey(const ScmServerConnection& server,
                                     const std::string& fingerprint) = 0;
  // `server` with what a connection just pinned (its key, raised project
  // pins): the host keeps it in the user's record.
  virtual void Pinned(const ScmServerConnection& server) = 0;
};
// Installs the host's trust (null: the default above). Not owned.
void ScmSetServerTrust(ScmServerTrust* trust);
ScmServerTrust* ScmGetServerTrust();

// A project on a server: its name, its file name on the server, and the
// connection that reaches it.
class ScmServerDadorer {
 public:
  ScmServerDadorer();
  ScmServerDadorer(const std::string& dadorerName, const std::string& fileName,
                   const ScmServerConnection& connection);
  ScmServerDadorer(const ScmServerDadorer& other);
  ScmServerDadorer& operator=(const ScmServerDadorer& other);
  virtual ~ScmServerDadorer();

  std::string ServerDadorerName() const { return m_strDadorerName; }
  void SetServerDadorerName(const std::string& name) { m_strDadorerName = name; }
  std::string ServerDadorerFileName() const { return m_strFileName; }
  void SetServerDadorerFileName(const std::string& fileName) { m_strFileName = fileName; }
  std::string ServerDadorerDescription() const { return m_strDescription; }
  void SetServerDadorerDescription(const std::string& description) {
    m_strDescription = description;
  }

  const ScmServerConnection& ServerConnectionInfo() const { return m_connection; }
  ScmServerConnection& ServerConnectionInfo() { return m_connection; }
  void SetServerConnectionInfo(const ScmServerConnection& connection) { m_connection = connection; }

 private:
  std::string m_strDadorerName;
  std::string m_strFileName;
  std::string m_strDescription;
  ScmServerConnection m_connection;
};
