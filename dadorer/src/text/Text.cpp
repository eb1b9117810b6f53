#include "text/Text.h"

#include <gcrypt.h>

#include <cctype>
#include <chrono>

namespace dadorer::text {

namespace {
// Decodes one UTF-8 sequence at s[i]; malformed bytes come back one by one.
std::uint32_t Decode(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The top bits of the first byte give the length: 110 means 2 bytes, 1110 means 3 and 11110
  // means 4. Zero marks a byte that cannot start a sequence.
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    // Four bytes decode to at most 0x1FFFFF, so this marker cannot collide with a character, and
    // Encode recovers the raw byte from the low 8 bits.
    return 0xFFFD0000u | c;
  }
  std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      // Only the first byte is consumed, so the byte that broke the sequence is decoded afresh by
      // the next call.
      ++i;
      return 0xFFFD0000u | c;
    }
    // Each further byte adds 6 bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
    cp = (cp << 6) | (d & 0x3F);
  }
  i += len;
  return cp;
}
void Encode(std::string& out, std::uint32_t cp) {
  if (cp >= 0xFFFD0000u) {
    out.push_back(static_cast<char>(cp & 0xFF));
    return;
  }
  if (cp < 0x80)
    out.push_back(static_cast<char>(cp));
  else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
std::uint32_t Lower(std::uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z')
    return cp + 32;
  if (cp < 0x80)
    return cp;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7))
    return cp + 32;
  if (cp >= 0x100 && cp <= 0x17F) {
    // These have no lower-case partner at the next code point, so the parity rule below must not
    // touch them.
    if (cp == 0x130 || cp == 0x131 || cp == 0x138 || cp == 0x149 || cp == 0x17F)
      return cp;
    // In these two runs the capitals are odd, so 0x139 becomes 0x13A; under the even rule 0x100
    // becomes 0x101.
    bool oddLower = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    if (oddLower)
      return (cp % 2 == 1) ? cp + 1 : cp;
    return (cp % 2 == 0) ? cp + 1 : cp;
  }
  // 0x3A2 is an unassigned gap in the Greek capitals.
  if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2)
    return cp + 32;
  if (cp >= 0x410 && cp <= 0x42F)
    return cp + 32;
  // This row lies 80 below its small letters, not 32: 0x401 becomes 0x451.
  if (cp >= 0x400 && cp <= 0x40F)
    return cp + 80;
  return cp;
}
}  // namespace

std::string FoldKey(std::string_view s) {
  std::string out;
  FoldKeyInto(s, out);
  return out;
}

void FoldKeyInto(std::string_view s, std::string& out) {
  // Full size up front lets the ASCII loop write by index. `s` must not view `out`, which is
  // overwritten while `s` is still being read.
  out.resize(s.size());
  // ASCII (most paths, all the way) a byte at a time; from the first other
  // byte on, by characters.
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (static_cast<unsigned char>(c) >= 0x80)
      break;
#ifdef _WIN32
    if (c == '/')
      c = '\\';
#endif
    out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  // Cuts off the unwritten tail, so that Encode appends straight after the ASCII part.
  out.resize(i);
  while (i < s.size()) {
    std::uint32_t cp = Decode(s, i);
#ifdef _WIN32
    if (cp == '/')
      cp = '\\';
#endif
    Encode(out, cp >= 0xFFFD0000u ? cp : Lower(cp));
  }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return FoldKey(a) == FoldKey(b);
}

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

bool IsAbsolutePath(std::string_view p) {
#ifdef _WIN32
  if (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
      IsSeparator(p[2]))
    return true;
  return p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1]);  // \\server\share
#else
  return !p.empty() && p[0] == '/';
#endif
}

std::string WithoutTrailingSeparator(std::string_view folder) {
  std::string f(folder);
  // The size test keeps a lone separator, which is the root, from becoming an empty path.
  while (f.size() > 1 && IsSeparator(f.back())) {
#ifdef _WIN32
    if (f.size() == 3 && f[1] == ':')
      break;  // C:\ stays a root
#endif
    f.pop_back();
  }
  return f;
}

std::string WithTrailingSeparator(std::string_view folder) {
  std::string f(folder);
  // Strips only while two separators end the text, so "a//" becomes "a/". An empty folder becomes
  // a single separator.
  while (f.size() > 1 && IsSeparator(f.back()) && IsSeparator(f[f.size() - 2]))
    f.pop_back();
  if (f.empty() || !IsSeparator(f.back()))
    f.push_back(kSep);
  return f;
}

std::string FolderOf(std::string_view path) {
  // `i` counts the characters up to and including the separator: "src/a.cpp" stops at 4 and gives
  // "src/". NameOf cuts at the same place, so the two parts joined give the path again.
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1]))
      return std::string(path.substr(0, i));
  return {};
}

std::string NameOf(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1]))
      return std::string(path.substr(i));
  return std::string(path);
}

std::string BaseName(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A dot in first place does not start an extension, so ".cfg" stays whole.
  if (dot == std::string_view::npos || dot == 0)
    return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    --e;
  return std::string(s.substr(b, e - b));
}

bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (n == 9 || n > s.size() - i - 1)
      return false;
    std::uint32_t cp = n == 0 ? c : c & (0x3f >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80)
        return false;
      cp = cp << 6 | (d & 0x3f);
    }
    static const std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += n + 1;
  }
  return true;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest, data.data(), data.size());
  return HexOf(digest, sizeof digest);
}

std::string HexOf(const unsigned char* bytes, std::size_t n) {
  static const char* kHex = "0123456789abcdef";
  std::string out(2 * n, '0');
  for (std::size_t i = 0; i < n; ++i) {
    // The high half comes first: 0x3F becomes "3f".
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return out;
}

bool BytesOfHex(std::string_view hex, std::string& out) {
  if (hex.size() % 2)
    return false;
  auto v = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    return -1;
  };
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int a = v(hex[i]), b = v(hex[i + 1]);
    if (a < 0 || b < 0)
      return false;
    out.push_back(static_cast<char>(a * 16 + b));
  }
  return true;
}

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace dadorer::text
