/*
 * Writes a hash as a kind byte with its payload and reads it back, checking the length left before
 * each field.
 */
#include "workspace/Packing.h"

#include <string_view>

namespace dadorer::workspace::pack {

bool PutHash(std::string& out, const text::HexHash& hash) {
  if (hash.Packed()) {
    out.push_back(1);
    out.append(reinterpret_cast<const char*>(hash.Bytes().data()), hash.Bytes().size());
    return true;
  }
  std::string text = hash.str();
  if (text.empty()) {
    out.push_back(0);
    return true;
  }
  if (text.size() > 0xFFFF)
    return false;
  out.push_back(2);
  PutInt(out, text.size(), 2);
  out.append(text);
  return true;
}

bool GetHash(const char*& p, const char* end, text::HexHash* out) {
  if (p >= end)
    return false;
  // `p` has moved on even if a later check fails, so after false the caller must not read on from
  // it.
  char kind = *p++;
  if (kind == 0) {
    if (out)
      out->clear();
    return true;
  }
  if (kind == 1) {
    if (end - p < 32)
      return false;
    if (out)
      out->SetBytes(reinterpret_cast<const std::uint8_t*>(p));
    p += 32;
    return true;
  }
  if (kind != 2 || end - p < 2)
    return false;
  std::size_t n = GetInt(p, 2);
  p += 2;
  if (static_cast<std::size_t>(end - p) < n)
    return false;
  // Without `out` the hash is only stepped over, which lets a caller measure an entry. A 40-byte
  // text takes 43 bytes: kind, length, text.
  if (out)
    *out = std::string_view(p, n);
  p += n;
  return true;
}

}  // namespace dadorer::workspace::pack
