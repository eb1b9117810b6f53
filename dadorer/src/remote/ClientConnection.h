// The client end of a server connection: picks the transport from the
// connection record's protocol sequence, says hello (with the key exchange
// when encryption is asked for), logs on with SCRAM-SHA-256 and carries
// requests. All failures are RemoteError with a text fit for the user that
// names the server.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Channel.h"
#include "Scram.h"

namespace dadorer::remote {

class SpoolFile;

// Told of each piece of a long request or answer as it goes or comes (the
// bytes of that piece), so a command line can show how far a transfer is.
// One for the process; none by default.
using TransferProgress = std::function<void(bool sending, std::uint64_t bytes)>;
void SetTransferProgress(TransferProgress progress);

// `code` is an ScmErrorCode: what the server's refusal means (0 for a
// broken connection or any other failure).
class RemoteError : public std::runtime_error {
 public:
  explicit RemoteError(const std::string& what, int code = 0)
      : std::runtime_error(what), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// Where a server is, as a connection record holds it.
struct ServerAddress {
  std::string description;  // the user's name for it, for messages
  std::string address;
  std::string protocol;            // "ncacn_ip_tcp", "ncacn_np", "ncacn_nb_nb"
  std::string endpoint;            // a port, or "\pipe\name"
  bool requireEncryption = false;  // never a clear connection
  std::string Name() const;        // how messages name the server

  // What the user's record pins for this server: the fingerprint of its
  // signing key (empty before the first contact) and, per project (names
  // folded to lower case; "" for the whole server), what the project once
  // asked for. Pins are only ever raised by what a server says.
  static constexpr int kPinSecurity = 1;
  static constexpr int kPinEncryption = 2;
  std::string pinnedKey;
  std::map<std::string, int> pins;
  // The user allowed a server of protocol version 2 (which has no key and
  // so cannot prove who it is) at this address.
  bool allowUnauthenticated = false;
  // On first contact: whether to pin the key with this fingerprint (unset:
  // pin it). False refuses the server with `refusal` (empty: a standard text).
  std::function<bool(const std::string& fingerprint, std::string& refusal)> trustNewKey;
  // How the user accepts a server's new key, for the message that refuses it.
  std::function<std::string(const std::string& fingerprint)> howToAcceptKey;
  // Told what a connection pinned: the key's fingerprint, or raised pins.
  std::function<void(const std::string& key, const std::map<std::string, int>& pins)> pinned;
};

// The stream for a record; RemoteError for an unsupported or unknown
// protocol sequence, a bad endpoint, or a server that cannot be reached.
std::unique_ptr<Stream> OpenTransport(const ServerAddress& server, unsigned timeoutMs);

// The newest protocol version a client offers (kProtocolVersion unless a
// test asks for an older one, to play an older client; 0 restores it).
std::uint16_t MaxProtocolVersion();
void SetMaxProtocolVersionForTests(std::uint16_t version);

class ClientConnection {
 public:
  ClientConnection(ServerAddress server, bool encrypt);
  ~ClientConnection();

  const ServerAddress& Server() const { return server_; }
  bool Encrypted() const { return encrypt_; }

  // Logs on to a project; RemoteError when refused. When the project wants
  // encrypted transmissions and this connection is clear, it reconnects
  // encrypted and tries again. A server address that requires encryption
  // is never spoken to in the clear.
  void LogOn(const std::string& project, const std::string& user, const std::string& password);
  bool LoggedOn() const { return !user_.empty(); }
  // The user's name as the server knows it (its own capitalisation).
  const std::string& UserName() const { return serverUser_; }
  // Whether the project checks passwords (as the server said at log on).
  bool Security() const { return security_; }
  const std::string& Project() const { return project_; }
  // The protocol version agreed with the server.
  std::uint16_t Version() const { return version_; }
  // The fingerprint of the key the server proved (empty for a server of
  // protocol version 2 that the user allowed).
  std::string KeyFingerprint() const;

  // One request. `idempotent` requests are sent again once after a lost
  // connection; others report the loss, as their effect is unknown.
  // A refusal by the server is a RemoteError carrying the server's text.
  std::string Call(std::uint16_t op, std::string_view args, bool idempotent);
  // The same with the arguments in pieces, sent one after the other (a
  // revision's content passed on where it lies).
  std::string CallPieces(std::uint16_t op, std::vector<std::string_view> args, bool idempotent);
  // A change set: `head`, then the bytes of `spool`, as one request (in
  // pieces from protocol version 3). Never sent twice: a connection lost
  // once it went out is told with the set's identity, so the caller can ask
  // whether it landed.
  std::string CallSet(std::uint16_t op, std::string_view head, SpoolFile& spool,
                      const std::string& setId);

  // Bytes of requests sent so far, for tests and benchmarks.
  std::uint64_t BytesSent() const { return sent_; }
  // Requests sent so far.
  std::uint64_t Requests() const { return requests_; }
  // The live channel (none while disconnected), for tests that must send
  // what no well-behaved client sends.
  Channel* RawChannelForTests() { return channel_.get(); }
  // Whether the clear password is still held (it is wiped at log on).
  bool HoldsClearPasswordForTests() const { return !password_.empty(); }

  unsigned ReadTimeoutMs = 120000;
  unsigned ConnectTimeoutMs = kConnectTimeoutMs;

 private:
  struct EncryptionWanted {};
  struct OlderServer {};
  void Connect();
  void CheckServerKey(const std::string& key);
  bool PinnedEncryption(const std::string& project) const;
  bool PinnedSecurity(const std::string& project) const;
  void Pin(const std::string& project, int pins);
  void ConnectOnce();
  void DoLogOn();
  void Drop();
  std::string CallOnce(std::uint16_t op, const std::vector<std::string_view>& args,
                       SpoolFile* spool = nullptr, bool sizedAnswer = false);
  [[noreturn]] void Fail(const std::string& what, int code = 0) const;

  std::recursive_mutex mutex_;
  ServerAddress server_;
  bool encrypt_;
  std::unique_ptr<Channel> channel_;
  std::unique_ptr<KeySchedule> keys_;
  std::string project_, user_, password_, serverUser_;
  // After a log on, in place of the password, for reconnecting.
  ScramClient::Salted salted_;
  std::uint64_t sent_ = 0;
  std::uint16_t version_ = kMinProtocolVersion;
  std::uint64_t requests_ = 0;
  bool security_ = true;
  bool legacy_ = false;    // the allowed server of version 2 at this address
  std::string serverKey_;  // the key the server proved at hello
};

}  // namespace dadorer::remote
