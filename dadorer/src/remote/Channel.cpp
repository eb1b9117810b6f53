#include "Channel.h"

#include "Crypto.h"

namespace dadorer::remote {
namespace {

// Twelve bytes: four zero bytes, then the sequence number with its high byte first, so frame 258
// ends in 01 02.
std::string Nonce(std::uint64_t seq) {
  std::string n(4, '\0');
  for (int i = 7; i >= 0; --i)
    n += static_cast<char>(seq >> (8 * i));
  return n;
}

}  // namespace

Channel::Channel(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}

Channel::~Channel() {
  Wipe(sendKey_);
  Wipe(receiveKey_);
}

void Channel::SetLimit(std::uint32_t limit) {
  limit_ = limit;
  // The limit is given for clear bodies, but the decoder sees sealed ones, which are longer by the
  // tag.
  decoder_.SetLimit(Encrypted() ? limit + static_cast<std::uint32_t>(kAeadTag) : limit);
}

void Channel::StartEncryption(std::string sendKey, std::string receiveKey) {
  sendKey_ = std::move(sendKey);
  receiveKey_ = std::move(receiveKey);
  // Restarting at zero is sound only with new keys, since a nonce must not repeat under the same
  // key.
  sendSeq_ = receiveSeq_ = 0;
  // Applied again once the send key is set, because Encrypted() now makes room for the tag.
  SetLimit(limit_);
}

void Channel::Send(FrameKind kind, std::string_view body) {
  std::string frame;
  if (!Encrypted()) {
    frame = EncodeFrame(kind, body);
  } else {
    if (body.size() > kMaxSessionBody)
      throw ProtocolError("frame too large to send");
    // The length counts the tag too. The header is authenticated with the body, so a changed
    // length or kind makes the frame fail to open.
    auto len = static_cast<std::uint32_t>(body.size() + kAeadTag);
    std::string header;
    header += static_cast<char>(len >> 24);
    header += static_cast<char>(len >> 16);
    header += static_cast<char>(len >> 8);
    header += static_cast<char>(len);
    header += static_cast<char>(kind);
    frame = header + AeadSeal(sendKey_, Nonce(sendSeq_++), header, body);
  }
  stream_->WriteAll(frame.data(), frame.size());
}

void Channel::SendMessage(FrameKind kind, std::uint64_t size,
                          const std::function<void(char*, std::size_t)>& next) {
  std::string piece;
  while (size > kPartBody) {
    piece.resize(kPartBody);
    next(piece.data(), piece.size());
    Send(FrameKind::Part, piece);
    size -= kPartBody;
  }
  piece.resize(static_cast<std::size_t>(size));
  next(piece.data(), piece.size());
  Send(kind, piece);
}

void Channel::SendMessage(FrameKind kind, std::string_view body) {
  if (body.size() <= kPartBody)
    return Send(kind, body);
  std::size_t at = 0;
  SendMessage(kind, body.size(), [&](char* out, std::size_t n) {
    body.copy(out, n, at);
    at += n;
  });
}

Frame Channel::Receive() {
  for (;;) {
    if (auto f = decoder_.Next()) {
      if (!Encrypted())
        return std::move(*f);
      // The header is rebuilt from the decoded frame and must match, byte for byte, what Send
      // authenticated.
      auto len = static_cast<std::uint32_t>(f->body.size());
      std::string header;
      header += static_cast<char>(len >> 24);
      header += static_cast<char>(len >> 16);
      header += static_cast<char>(len >> 8);
      header += static_cast<char>(len);
      header += static_cast<char>(f->kind);
      Frame clear;
      clear.kind = f->kind;
      if (!AeadOpen(receiveKey_, Nonce(receiveSeq_++), header, f->body, clear.body))
        throw ProtocolError("a frame failed its integrity check");
      return clear;
    }
    char buf[16384];
    std::size_t want = decoder_.Wanted();
    std::size_t got = stream_->Read(buf, want < sizeof buf ? want : sizeof buf);
    if (got == 0) {
      if (decoder_.Idle())
        throw ConnectionClosed();
      throw ProtocolError("the connection ended inside a frame");
    }
    decoder_.Feed(buf, got);
  }
}

std::string KeySchedule::ClientToServer(std::string_view stage) const {
  // The stage and the direction are part of the label, as in "corvid session c2s", so each
  // combination gives its own key.
  return Hkdf(shared, helloHash, "corvid " + std::string(stage) + " c2s", 32);
}
std::string KeySchedule::ServerToClient(std::string_view stage) const {
  return Hkdf(shared, helloHash, "corvid " + std::string(stage) + " s2c", 32);
}
KeySchedule::~KeySchedule() {
  Wipe(shared);
}

std::string Hello::Encode() const {
  Writer w;
  w.U32(kHelloMagic).U16(minVersion).U16(maxVersion).U8(encrypt ? 1 : 0).Str(keyShare);
  if (maxVersion >= kIdentityVersion)
    w.Str(nonce);
  return w.Take();
}

Hello Hello::Decode(std::string_view body) {
  Reader r(body);
  if (r.U32() != kHelloMagic)
    throw ProtocolError("not a Corvid client");
  Hello h;
  h.minVersion = r.U16();
  h.maxVersion = r.U16();
  std::uint8_t flags = r.U8();
  if (flags > 1)
    throw ProtocolError("unknown hello flags");
  h.encrypt = flags == 1;
  h.keyShare = r.Str(64);
  if (h.maxVersion >= kIdentityVersion) {
    h.nonce = r.Str(64);
    if (h.nonce.size() != 32)
      throw ProtocolError("a hello nonce of the wrong size");
  }
  r.End();
  if (h.minVersion > h.maxVersion)
    throw ProtocolError("an empty version range");
  if (h.encrypt != (h.keyShare.size() == 32))
    throw ProtocolError("a key share of the wrong size");
  return h;
}

std::string HelloReply::EncodeUnsigned() const {
  Writer w;
  w.U32(kHelloMagic).U16(version).U8(encrypt ? 1 : 0).Str(keyShare);
  if (version >= kIdentityVersion)
    w.Str(serverKey).Str(nonce);
  return w.Take();
}

std::string HelloReply::Encode() const {
  std::string body = EncodeUnsigned();
  if (version >= kIdentityVersion) {
    Writer w;
    w.Str(signature);
    body += w.Data();
  }
  return body;
}

HelloReply HelloReply::Decode(std::string_view body) {
  Reader r(body);
  if (r.U32() != kHelloMagic)
    throw ProtocolError("not a Corvid server");
  HelloReply h;
  h.version = r.U16();
  std::uint8_t flags = r.U8();
  if (flags > 1)
    throw ProtocolError("unknown hello flags");
  h.encrypt = flags == 1;
  h.keyShare = r.Str(64);
  if (h.version >= kIdentityVersion) {
    h.serverKey = r.Str(64);
    h.nonce = r.Str(64);
    h.signature = r.Str(128);
    if (h.serverKey.size() != 32 || h.nonce.size() != 32 || h.signature.size() != 64)
      throw ProtocolError("a server key, nonce or signature of the wrong size");
  }
  r.End();
  if (h.encrypt != (h.keyShare.size() == 32))
    throw ProtocolError("a key share of the wrong size");
  return h;
}

std::string HelloSigned(std::string_view hello, std::string_view replyUnsigned) {
  Writer w;
  w.Str("Corvid server hello").Str(hello).Str(replyUnsigned);
  return w.Take();
}

std::string LogOnSigned(std::string_view helloHash, std::string_view authStart,
                        std::string_view challenge) {
  Writer w;
  w.Str("Corvid server log on").Str(helloHash).Str(authStart).Str(challenge);
  return w.Take();
}

std::string SignedChallenge::EncodeUnsigned() const {
  Writer w;
  w.Str(serverFirst).Bool(security).Bool(encryption);
  return w.Take();
}

SignedChallenge SignedChallenge::Decode(std::string_view body, std::string& unsignedPart) {
  Reader r(body);
  SignedChallenge c;
  c.serverFirst = r.Str(4096);
  c.security = r.Bool();
  c.encryption = r.Bool();
  std::size_t signedSize = body.size() - r.Left();
  c.signature = r.Str(128);
  r.End();
  if (c.signature.size() != 64)
    throw ProtocolError("a log on signature of the wrong size");
  unsignedPart = std::string(body.substr(0, signedSize));
  return c;
}

std::string EncodeError(ErrorCode code, std::string_view message) {
  Writer w;
  // Cutting the text at 4000 bytes keeps it within the 4096 that DecodeError accepts.
  w.U16(static_cast<std::uint16_t>(code)).Str(message.substr(0, 4000));
  return w.Take();
}

void DecodeError(std::string_view body, ErrorCode& code, std::string& message) {
  Reader r(body);
  code = static_cast<ErrorCode>(r.U16());
  message = r.Str(4096);
}

}  // namespace dadorer::remote
