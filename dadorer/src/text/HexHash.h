// A content hash as the store writes it: SHA-256 in lowercase hex. Each file
// holds several (its tip's, its working file's, its base's) and a project's
// lists hold thousands of files, so a hash of that form is kept in place as
// its 32 bytes, not as 64 characters on the heap. Any other text (empty, or
// what an older or damaged store left) is kept as given: the value always
// reads back and compares exactly as the text it was made from.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dadorer::text {

class HexHash {
 public:
  HexHash() = default;
  explicit HexHash(std::string_view text) { Assign(text); }
  HexHash(const HexHash& other) { *this = other; }
  HexHash(HexHash&&) noexcept = default;
  HexHash& operator=(const HexHash& other) {
    if (this != &other) {
      m_bytes = other.m_bytes;
      m_packed = other.m_packed;
      m_other = other.m_other ? std::make_unique<std::string>(*other.m_other) : nullptr;
    }
    return *this;
  }
  HexHash& operator=(HexHash&&) noexcept = default;
  HexHash& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  HexHash& operator=(const std::string& text) { return *this = std::string_view(text); }
  HexHash& operator=(const char* text) { return *this = std::string_view(text); }

  bool empty() const { return !m_packed && !m_other; }
  void clear() {
    m_packed = false;
    m_other.reset();
  }
  std::string str() const;

  // The 32 bytes, when the hash is of the store's form.
  bool Packed() const { return m_packed; }
  const std::array<std::uint8_t, 32>& Bytes() const { return m_bytes; }
  void SetBytes(const std::uint8_t* bytes);

  friend bool operator==(const HexHash& a, const HexHash& b) {
    if (a.m_packed != b.m_packed)
      return false;
    return a.m_packed ? a.m_bytes == b.m_bytes : a.Other() == b.Other();
  }
  friend bool operator==(const HexHash& a, std::string_view text) { return a.Equals(text); }

 private:
  void Assign(std::string_view text);
  bool Equals(std::string_view text) const;
  std::string_view Other() const {
    return m_other ? std::string_view(*m_other) : std::string_view();
  }

  std::array<std::uint8_t, 32> m_bytes{};
  bool m_packed = false;
  std::unique_ptr<std::string> m_other;  // any other text; none when empty or packed
};

}  // namespace dadorer::text
