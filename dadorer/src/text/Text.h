// Texts and paths inside the engine (all UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dadorer::text {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// A key for comparing names and paths without regard to case: ASCII and the
// common Latin, Greek and Cyrillic letters folded to lower case; on Windows
// '/' also becomes '\\'.
std::string FoldKey(std::string_view s);
// The same into `out` (its buffer reused), for keys made in a loop.
void FoldKeyInto(std::string_view s, std::string& out);
bool EqualsNoCase(std::string_view a, std::string_view b);

bool IsSeparator(char c);
bool IsAbsolutePath(std::string_view path);
// The folder with exactly one trailing separator.
std::string WithTrailingSeparator(std::string_view folder);
std::string WithoutTrailingSeparator(std::string_view folder);
// The folder part (up to and including the last separator) and the name.
std::string FolderOf(std::string_view path);
std::string NameOf(std::string_view path);
// A name without its last extension ("a.b.cvp" -> "a.b").
std::string BaseName(std::string_view name);
std::string Trim(std::string_view s);
// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF).
bool IsUtf8(std::string_view s);

// SHA-256 in lower-case hex.
std::string Sha256Hex(std::string_view data);
// `n` bytes as lowercase hex digits, two a byte.
std::string HexOf(const unsigned char* bytes, std::size_t n);
// The bytes a text of lowercase hex digits (as HexOf writes) stands for;
// false for an odd length or any other character.
bool BytesOfHex(std::string_view hex, std::string& out);

// Seconds since 1970 (UTC), now.
std::int64_t NowSeconds();

}  // namespace dadorer::text
