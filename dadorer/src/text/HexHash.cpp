/*
 * Keeps a hash text either as 32 raw bytes or, when it has another form, as the text itself.
 * Assign picks the state through Parse, and str and Equals branch on it. Only lowercase digits are
 * packed, because HexOf writes lowercase and the text must read back unchanged.
 */
#include "text/HexHash.h"

#include <cstring>

#include "text/Text.h"

namespace dadorer::text {

namespace {
// Each character's value as a lowercase hex digit; -1 for any other.
constexpr std::array<std::int8_t, 256> kValue = [] {
  std::array<std::int8_t, 256> v{};
  for (auto& x : v)
    x = -1;
  for (int c = '0'; c <= '9'; ++c)
    v[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    v[c] = static_cast<std::int8_t>(c - 'a' + 10);
  return v;
}();

// The 32 bytes of `text` when it is 64 lowercase hex digits.
bool Parse(std::string_view text, std::uint8_t* out) {
  if (text.size() != 64)
    return false;
  int bad = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    int hi = kValue[static_cast<unsigned char>(text[2 * i])];
    int lo = kValue[static_cast<unsigned char>(text[2 * i + 1])];
    bad |= hi | lo;  // negative once any is not a digit
    // For "a3", hi is 10 and lo is 3, which gives 0xA3.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return bad >= 0;
}
}  // namespace

void HexHash::Assign(std::string_view text) {
  // Parse writes to its output even when it fails, so m_bytes is replaced only after success.
  std::array<std::uint8_t, 32> bytes;
  if (Parse(text, bytes.data())) {
    m_bytes = bytes;
    m_packed = true;
    m_other.reset();
  } else {
    m_other = text.empty() ? nullptr : std::make_unique<std::string>(text);
    m_packed = false;
  }
}

void HexHash::SetBytes(const std::uint8_t* bytes) {
  std::memcpy(m_bytes.data(), bytes, m_bytes.size());
  m_packed = true;
  m_other.reset();
}

std::string HexHash::str() const {
  return m_packed ? HexOf(m_bytes.data(), m_bytes.size()) : std::string(Other());
}

bool HexHash::Equals(std::string_view text) const {
  if (!m_packed)
    return Other() == text;
  std::array<std::uint8_t, 32> bytes;
  // A text that does not parse cannot equal a packed hash, since str gives 64 lowercase digits.
  return Parse(text, bytes.data()) && bytes == m_bytes;
}

}  // namespace dadorer::text
