// Little-endian fields and hashes as the workspace record packs them.
#pragma once

#include <cstdint>
#include <string>

#include "text/HexHash.h"

namespace dadorer::workspace::pack {

// Inline: a large record's start reads these for every entry.
inline void PutInt(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline std::uint64_t GetInt(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

// A hash as a kind byte: 0 none, 1 SHA-256 as 32 bytes (lower-case hex in
// memory), 2 a text of another form as u16 length and bytes. False when the
// hash is a text too long for that (nothing is written then).
bool PutHash(std::string& out, const text::HexHash& hash);
// The hash at `p` (within `end`) into `out` when given; false when cut
// short or not a hash.
bool GetHash(const char*& p, const char* end, text::HexHash* out);

}  // namespace dadorer::workspace::pack
