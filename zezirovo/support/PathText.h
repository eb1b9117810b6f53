// Walking an ANSI path character by character: in a double-byte code page a
// trail byte can equal a backslash, a colon or a vertical bar, and must not
// be taken for one.
#pragma once

#include <windows.h>

#include <string>

namespace pathtext {

// The code page the texts are read in: the system's ANSI code page, or
// another one for the length of a test.
inline UINT& CodePage() {
  static UINT codePage = CP_ACP;
  return codePage;
}

inline bool IsLeadByte(char c) {
  return IsDBCSLeadByteEx(CodePage(), static_cast<BYTE>(c)) != FALSE;
}

// The index of the character after the one at `i`.
inline size_t Next(const std::string& text, size_t i) {
  if (i + 1 < text.size() && IsLeadByte(text[i]))
    return i + 2;
  return i + 1;
}

// The index of the first (last) single-byte character c at or after `from`,
// or npos.
inline size_t Find(const std::string& text, char c, size_t from = 0) {
  for (size_t i = 0; i < text.size(); i = Next(text, i))
    if (i >= from && text[i] == c)
      return i;
  return std::string::npos;
}
inline size_t FindLast(const std::string& text, char c) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < text.size(); i = Next(text, i))
    if (text[i] == c)
      last = i;
  return last;
}
// The first occurrence of the two-character sequence "ab" at or after `from`.
inline size_t FindPair(const std::string& text, char a, char b, size_t from = 0) {
  for (size_t i = 0; i < text.size(); i = Next(text, i))
    if (i >= from && text[i] == a && i + 1 < text.size() && text[i + 1] == b)
      return i;
  return std::string::npos;
}
// True when the text holds any single-byte character of `set`.
inline bool ContainsAnyOf(const std::string& text, const char* set) {
  for (size_t i = 0; i < text.size(); i = Next(text, i)) {
    if (IsLeadByte(text[i]) && i + 1 < text.size())
      continue;
    for (const char* s = set; *s; ++s)
      if (text[i] == *s)
        return true;
  }
  return false;
}
// True when the last character of the text is the single-byte character c.
inline bool EndsWith(const std::string& text, char c) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < text.size(); i = Next(text, i))
    last = i;
  return last != std::string::npos && last + 1 == text.size() && text[last] == c;
}

}  // namespace pathtext
