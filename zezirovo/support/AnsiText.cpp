#include "support/AnsiText.h"

#include <windows.h>

#include <vector>

namespace {

std::wstring Widen(const char* text) {
  if (!text || !*text) return std::wstring();
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::vector<wchar_t> buf(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, text, -1, buf.data(), n);
  return std::wstring(buf.data());
}

}  // namespace

bool SameTextNoCase(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  std::wstring wa = Widen(a), wb = Widen(b);
  // Ordinal comparison with the file system's upper-casing: no locale rules,
  // so two names compare equal exactly when Windows treats them as one file.
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

std::string LowerText(std::string text) {
  if (!text.empty()) CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
  return text;
}
