#include "Wire.h"

#include <cstring>

namespace dadorer::remote {

bool IsKnownKind(std::uint8_t kind) {
  return kind >= static_cast<std::uint8_t>(FrameKind::Hello) &&
         kind <= static_cast<std::uint8_t>(FrameKind::Part);
}

namespace {

std::uint32_t ReadU32(const char* p) {
  // Plain char may be signed: a byte of 0xFF would widen to a negative value and spill ones over
  // the higher bytes.
  auto b = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
         std::uint32_t(b[3]);
}

void PutU32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

}  // namespace

std::string EncodeFrame(FrameKind kind, std::string_view body, std::uint32_t limit) {
  if (body.size() > limit)
    throw ProtocolError("frame too large to send");
  std::string out;
  out.reserve(kHeaderSize + body.size());
  PutU32(out, static_cast<std::uint32_t>(body.size()));
  out += static_cast<char>(kind);
  out.append(body);
  return out;
}

void FrameDecoder::Feed(const void* data, std::size_t n) {
  // Keep the buffer from growing without end: drop what was handed out.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    // Erasing moves the unread tail, so it waits until at least half the buffer is consumed; the
    // bytes moved never outnumber those dropped.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(static_cast<const char*>(data), n);
  if (buffer_.size() - start_ >= kHeaderSize)
    CheckHeader();
}

// Needs a full header at start_. For example 00 00 01 00 07 reads as a 256-byte body of kind
// Request.
void FrameDecoder::CheckHeader() const {
  std::uint32_t len = ReadU32(buffer_.data() + start_);
  auto kind = static_cast<std::uint8_t>(buffer_[start_ + 4]);
  if (!IsKnownKind(kind))
    throw ProtocolError("frame of unknown kind " + std::to_string(kind));
  if (len > limit_)
    throw ProtocolError("frame of " + std::to_string(len) + " bytes over the limit of " +
                        std::to_string(limit_));
}

std::optional<Frame> FrameDecoder::Next() {
  std::size_t have = buffer_.size() - start_;
  if (have < kHeaderSize)
    return std::nullopt;
  // Feed checks only the header at start_, so a second frame that came in the same piece is first
  // checked here, against the limit now in force.
  CheckHeader();
  std::uint32_t len = ReadU32(buffer_.data() + start_);
  if (have - kHeaderSize < len)
    return std::nullopt;
  Frame f;
  f.kind = static_cast<FrameKind>(buffer_[start_ + 4]);
  f.body.assign(buffer_, start_ + kHeaderSize, len);
  start_ += kHeaderSize + len;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return f;
}

std::size_t FrameDecoder::Wanted() const {
  std::size_t have = buffer_.size() - start_;
  if (have < kHeaderSize)
    return kHeaderSize - have;
  std::uint32_t len = ReadU32(buffer_.data() + start_);
  std::size_t need = kHeaderSize + std::size_t(len);
  // With 3 bytes buffered the answer is 2, the rest of the header; with 8 buffered and a 10-byte
  // body it is 7. A frame already whole gives 1, not 0.
  return need > have ? need - have : 1;
}

Writer& Writer::U8(std::uint8_t v) {
  out_ += static_cast<char>(v);
  return *this;
}
Writer& Writer::U16(std::uint16_t v) {
  out_ += static_cast<char>(v >> 8);
  out_ += static_cast<char>(v);
  return *this;
}
Writer& Writer::U32(std::uint32_t v) {
  PutU32(out_, v);
  return *this;
}
Writer& Writer::U64(std::uint64_t v) {
  PutU32(out_, static_cast<std::uint32_t>(v >> 32));
  PutU32(out_, static_cast<std::uint32_t>(v));
  return *this;
}
Writer& Writer::Str(std::string_view s) {
  if (s.size() > 0xffffffffu)
    throw ProtocolError("value too large to send");
  PutU32(out_, static_cast<std::uint32_t>(s.size()));
  out_.append(s);
  return *this;
}
Writer& Writer::StrList(const std::vector<std::string>& list) {
  U32(static_cast<std::uint32_t>(list.size()));
  for (const auto& s : list)
    Str(s);
  return *this;
}

const char* Reader::Take(std::size_t n) {
  // Comparing with Left() avoids a sum that could overflow, and keeps pos_ from ever passing the
  // end.
  if (n > Left())
    throw ProtocolError("frame cut short");
  const char* p = data_.data() + pos_;
  pos_ += n;
  return p;
}

std::uint8_t Reader::U8() {
  return static_cast<std::uint8_t>(*Take(1));
}
std::uint16_t Reader::U16() {
  auto b = reinterpret_cast<const unsigned char*>(Take(2));
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}
std::uint32_t Reader::U32() {
  return ReadU32(Take(4));
}
std::uint64_t Reader::U64() {
  // Read in its own statement because the operands of | have no fixed order, and the high half
  // must come first.
  std::uint64_t hi = U32();
  return (hi << 32) | U32();
}
bool Reader::Bool() {
  std::uint8_t v = U8();
  if (v > 1)
    throw ProtocolError("a flag that is neither 0 nor 1");
  return v == 1;
}
std::string Reader::Str(std::uint32_t max) {
  return std::string(StrView(max));
}
std::string_view Reader::StrView(std::uint32_t max) {
  std::uint32_t n = U32();
  if (n > max)
    throw ProtocolError("a text longer than allowed");
  return std::string_view(Take(n), n);
}
std::vector<std::string> Reader::StrList(std::uint32_t maxItems, std::uint32_t maxEach) {
  std::uint32_t n = U32();
  // Every item takes at least its 4-byte length: a count that cannot fit in
  // what is left is refused before anything is reserved.
  if (n > maxItems || n > Left() / 4)
    throw ProtocolError("a list longer than allowed");
  std::vector<std::string> out;
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i)
    out.push_back(Str(maxEach));
  return out;
}
std::string_view Reader::Raw(std::size_t n) {
  return std::string_view(Take(n), n);
}
// No read calls this; the caller does so after the last field.
void Reader::End() const {
  if (Left())
    throw ProtocolError("unexpected bytes at the end of a frame");
}

}  // namespace dadorer::remote
