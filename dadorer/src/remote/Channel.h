// One protocol connection: frames over a stream, clear until the key
// exchange is done and then sealed with ChaCha20-Poly1305 under a key per
// direction, each frame's nonce being its sequence number in that
// direction (so a frame replayed, dropped or reordered fails to open).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Transport.h"
#include "Wire.h"

namespace dadorer::remote {

// The peer closed the stream between frames.
class ConnectionClosed : public TransportError {
 public:
  ConnectionClosed() : TransportError("the connection was closed") {}
};

class Channel {
 public:
  explicit Channel(std::unique_ptr<Stream> stream);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void Send(FrameKind kind, std::string_view body);
  // One message of any length (from protocol version 3): Part frames of
  // kPartBody bytes, then a frame of `kind` with the rest. `next(buf, n)`
  // fills buf with the next n bytes of the body, whose length is `size`.
  void SendMessage(FrameKind kind, std::uint64_t size,
                   const std::function<void(char*, std::size_t)>& next);
  void SendMessage(FrameKind kind, std::string_view body);
  // Waits for the next frame. Throws ConnectionClosed (orderly end between
  // frames), ProtocolError (a bad frame; also a frame cut short by the end
  // of the stream), or TransportError.
  Frame Receive();

  // The largest clear body accepted from the peer from now on.
  void SetLimit(std::uint32_t limit);
  // From the next frame on, every frame in either direction is sealed.
  void StartEncryption(std::string sendKey, std::string receiveKey);
  bool Encrypted() const { return !sendKey_.empty(); }
  Stream& GetStream() { return *stream_; }

 private:
  std::unique_ptr<Stream> stream_;
  FrameDecoder decoder_;
  std::uint32_t limit_ = kMaxHandshakeBody;
  std::string sendKey_, receiveKey_;
  std::uint64_t sendSeq_ = 0, receiveSeq_ = 0;
};

// Error codes carried in an Error frame.
enum class ErrorCode : std::uint16_t {
  Protocol = 1,
  Version = 2,
  EncryptionRequired = 3,
  LogOnRefused = 4,  // wrong password (or unknown user where passwords count)
  ShuttingDown = 5,
  NotMember = 6,  // a project without security: the name is not a member
  NoProject = 7,
  Busy = 8,
};

// The key schedule both sides share. `helloHash` is the SHA-256 of the
// client's and the server's hello bodies; it is also the channel binding
// that SCRAM signs. The session keys then also cover the whole log on.
struct KeySchedule {
  std::string shared;     // X25519 result
  std::string helloHash;  // binds the key shares and version choice
  std::string ClientToServer(std::string_view stage) const;
  std::string ServerToClient(std::string_view stage) const;
  ~KeySchedule();
};

// Hello bodies.
// A hello that offers version 3 ends with the client's nonce (32 random
// bytes); one of an older client ends after its key share, as before. A
// reply of version 3 ends with the server's public key, its nonce and its
// signature over HelloSigned(hello body, the reply up to the signature).
struct Hello {
  std::uint16_t minVersion = kMinProtocolVersion, maxVersion = kProtocolVersion;
  bool encrypt = false;
  std::string keyShare;  // 32 bytes when encrypt
  std::string nonce;     // 32 bytes when maxVersion >= kIdentityVersion
  std::string Encode() const;
  static Hello Decode(std::string_view body);
};
struct HelloReply {
  std::uint16_t version = kProtocolVersion;
  bool encrypt = false;
  std::string keyShare;
  // From version 3.
  std::string serverKey;  // Ed25519 public key, 32 bytes
  std::string nonce;      // 32 bytes
  std::string signature;  // 64 bytes
  std::string Encode() const;
  // The body up to the signature: what the signature covers with the hello.
  std::string EncodeUnsigned() const;
  static HelloReply Decode(std::string_view body);
};

// The messages a server of version 3 signs. Each starts with its own
// context text, so that a signature made for one step is never good for
// another. `challenge` is the log on challenge up to its signature (SCRAM
// server-first with its salt, iteration count and both nonces, then the
// project's security and encryption), `authStart` the client's log on
// message (project and SCRAM client-first) and `helloHash` the SHA-256 of
// both hello bodies.
std::string HelloSigned(std::string_view hello, std::string_view replyUnsigned);
std::string LogOnSigned(std::string_view helloHash, std::string_view authStart,
                        std::string_view challenge);

// The log on challenge of version 3: SCRAM server-first, then what the
// project asks for and the server's signature over all of it.
struct SignedChallenge {
  std::string serverFirst;
  bool security = true;
  bool encryption = false;
  std::string signature;
  std::string EncodeUnsigned() const;
  static SignedChallenge Decode(std::string_view body, std::string& unsignedPart);
};

std::string EncodeError(ErrorCode code, std::string_view message);
void DecodeError(std::string_view body, ErrorCode& code, std::string& message);

}  // namespace dadorer::remote
