// The server protocol's framing and value encoding. A connection carries a
// sequence of frames:
//
//   u32 big-endian body length | u8 kind | body
//
// The length is checked against the connection's current limit before any
// memory is set aside for the body, so a peer cannot make either side
// allocate more than that limit; before log on the limit is small. Inside a
// body, values are big-endian integers and length-prefixed byte strings,
// each read only after its length is checked against what is left.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dadorer::remote {

// Any violation of the protocol by the peer: the connection is closed.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The newest protocol version this build speaks, and the oldest it still
// accepts. Version 2 carries a change set in one request (ApplyChangeSet);
// with a peer of version 1 a change set's operations go one by one.
// Version 3 carries a request or an answer of any length (up to the limits
// below) as pieces: Part frames, then the frame of the message's own kind
// with the rest (see SendMessage in Channel.h). It adds the server's
// identity too: its hello reply carries its long-term Ed25519 key and a
// signature over both hellos (both nonces, the version and the key shares),
// and its log on challenge a signature over the whole handshake so far with
// the project's security and encryption. And it has the history operations
// (change sets, labels, states) and the spooled change sets (CommitSet,
// SetLanded). Version 4 reads the tip revisions of a subproject's files in
// one request.
constexpr std::uint16_t kProtocolVersion = 4;
constexpr std::uint16_t kIdentityVersion = 3;
constexpr std::uint16_t kMinProtocolVersion = 1;
constexpr std::uint32_t kHelloMagic = 0x43564450;  // "CVDP"
constexpr std::size_t kHeaderSize = 5;
// Until the peer has logged on, frames are small: a hello and SCRAM messages.
constexpr std::uint32_t kMaxHandshakeBody = 16 * 1024;
// After log on a frame may carry a whole file revision.
constexpr std::uint32_t kMaxSessionBody = 64u * 1024 * 1024;
// What one file's content may be in one frame (all a peer of version 2
// takes): a frame less room for the request's other fields.
constexpr std::uint32_t kMaxFileContent = kMaxSessionBody - 64 * 1024;
// From version 3 a message longer than this travels in pieces of this size;
// the receiver then holds one piece at a time.
constexpr std::uint32_t kPartBody = 1024 * 1024;
// The largest revision a client sends or takes (the engine's own limit).
constexpr std::uint64_t kMaxRevisionBytes = 1ull << 31;
// The largest answer a client takes (pieces included): a revision and room
// for the records of a large change set.
constexpr std::uint64_t kMaxAnswerBytes = kMaxRevisionBytes + (256ull << 20);

enum class FrameKind : std::uint8_t {
  Hello = 1,          // client: version range, flags, key share
  HelloReply = 2,     // server: version, key share
  AuthStart = 3,      // client: project, SCRAM client-first
  AuthChallenge = 4,  // server: SCRAM server-first
  AuthProof = 5,      // client: SCRAM client-final
  AuthOk = 6,         // server: SCRAM server-final
  Request = 7,        // client: operation and arguments
  Response = 8,       // server: status and results
  Error = 9,          // server: the reason, then the server closes
  Goodbye = 10,       // client: closes politely
  Part = 11,          // either side, from version 3: a piece of a longer message
};
bool IsKnownKind(std::uint8_t kind);

struct Frame {
  FrameKind kind{};
  std::string body;
};

// The bytes of one frame. Throws ProtocolError when the body is over `limit`.
std::string EncodeFrame(FrameKind kind, std::string_view body,
                        std::uint32_t limit = kMaxSessionBody);

// Gathers bytes as they arrive and hands out whole frames. A header that
// announces more than the limit, an unknown kind, or an empty announced body
// for a kind that needs one is a ProtocolError at once, before the body is
// waited for.
class FrameDecoder {
 public:
  explicit FrameDecoder(std::uint32_t limit = kMaxHandshakeBody) : limit_(limit) {}
  void SetLimit(std::uint32_t limit) { limit_ = limit; }
  std::uint32_t Limit() const { return limit_; }

  void Feed(const void* data, std::size_t n);
  // The next whole frame, if one has arrived.
  std::optional<Frame> Next();
  // How many more bytes the current frame needs (at least 1 when none is
  // complete); lets a reader ask for no more than it should.
  std::size_t Wanted() const;
  bool Idle() const { return buffer_.size() == start_; }

 private:
  void CheckHeader() const;
  std::uint32_t limit_;
  std::string buffer_;
  std::size_t start_ = 0;
};

// Builds a body.
class Writer {
 public:
  Writer& U8(std::uint8_t v);
  Writer& U16(std::uint16_t v);
  Writer& U32(std::uint32_t v);
  Writer& U64(std::uint64_t v);
  Writer& I64(std::int64_t v) { return U64(static_cast<std::uint64_t>(v)); }
  Writer& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
  Writer& Bool(bool v) { return U8(v ? 1 : 0); }
  Writer& Str(std::string_view s);
  Writer& StrList(const std::vector<std::string>& list);
  Writer& Raw(std::string_view s) {
    out_.append(s);
    return *this;
  }
  const std::string& Data() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads a body; every read that would pass the end is a ProtocolError.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::uint64_t U64();
  std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  bool Bool();
  // A string of at most `max` bytes (and never more than what is left).
  std::string Str(std::uint32_t max = kMaxSessionBody);
  // The same in place: good while the data read is.
  std::string_view StrView(std::uint32_t max = kMaxSessionBody);
  std::vector<std::string> StrList(std::uint32_t maxItems = 1u << 20,
                                   std::uint32_t maxEach = 1u << 16);
  std::string_view Raw(std::size_t n);
  std::size_t Left() const { return data_.size() - pos_; }
  // The body must be used up: trailing bytes mean a damaged or foreign frame.
  void End() const;

 private:
  const char* Take(std::size_t n);
  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace dadorer::remote
