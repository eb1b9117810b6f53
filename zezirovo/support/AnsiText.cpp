#include "support/AnsiText.h"

#include <windows.h>

#include <vector>

namespace {

std::wstring Widen(const char* text) {
  if (!text || !*text)
    return std::wstring();
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0)
    return std::wstring();
  std::vector<wchar_t> buf(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, text, -1, buf.data(), n);
  return std::wstring(buf.data());
}

}  // namespace

std::wstring NoCaseKey(const char* text) {
  std::wstring key = Widen(text);
  if (!key.empty())
    CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

bool SameTextNoCase(const char* a, const char* b) {
  // Equal exactly when their keys are: one rule for comparisons and for the
  // sets and maps that use the keys.
  return NoCaseKey(a ? a : "") == NoCaseKey(b ? b : "");
}

std::string LowerText(std::string text) {
  if (!text.empty())
    CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
  return text;
}
