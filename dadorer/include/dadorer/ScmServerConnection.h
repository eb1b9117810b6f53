// Records of the server side: how to reach a Corvid server, and one project
// on a server. Plain values: copies are independent.
#pragma once

#include <cstddef>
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

  bool operator==(const ScmServerConnection& other) const;

  // Serialization for the connection file. The record is written as a
  // version word followed by its four texts, each in the archive form of a
  // string (a length byte below 0xFF; else 0xFF and a 16-bit length below
  // 0xFFFF; else 0xFF, 0xFFFF and a 32-bit length; little-endian), so it sits
  // inside an archive written in that form. Version 1 is exactly that;
  // version 2, written only for a record that requires encryption, adds one
  // byte (1) after the texts.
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
};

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
