// Text helpers for the ANSI code page that the library speaks: case-free
// comparison as Windows compares file names, and lower-casing as the
// registry-key and cache-key rules need it.
#pragma once

#include <string>

// True when two paths (or names) are equal without regard to case: each
// character upper-cased as Windows does for file names, accented letters of
// the code page included.
bool SameTextNoCase(const char* a, const char* b);
inline bool SameTextNoCase(const std::string& a, const std::string& b) {
  return SameTextNoCase(a.c_str(), b.c_str());
}

// A key under which texts that SameTextNoCase holds equal are one: the text
// in UTF-16, upper-cased as the file system does. For sets and maps of paths.
std::wstring NoCaseKey(const char* text);
inline std::wstring NoCaseKey(const std::string& text) {
  return NoCaseKey(text.c_str());
}

// The text turned to lower case in the ANSI code page.
std::string LowerText(std::string text);

// A text handed in from outside (the IDE host): null counts as empty.
inline std::string HostText(const char* text) {
  return text ? std::string(text) : std::string();
}
