#include "text/Ansi.h"

#include <atomic>

#include "dadorer/Dadorer.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace dadorer::text {

namespace {
std::atomic<bool> g_callerUtf8{false};
}  // namespace

bool CallerSpeaksUtf8() {
  return g_callerUtf8.load(std::memory_order_relaxed);
}

#ifdef _WIN32
namespace {
std::wstring ToWide(std::string_view s, UINT codePage) {
  if (s.empty())
    return {};
  int n = MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}
std::string FromWide(std::wstring_view w, UINT codePage) {
  if (w.empty())
    return {};
  int n = WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
  return s;
}
}  // namespace

std::string ToStore(std::string_view callerText) {
  if (CallerSpeaksUtf8())
    return std::string(callerText);
  return FromWide(ToWide(callerText, CP_ACP), CP_UTF8);
}
std::string ToCaller(std::string_view utf8) {
  if (CallerSpeaksUtf8())
    return std::string(utf8);
  return FromWide(ToWide(utf8, CP_UTF8), CP_ACP);
}
std::wstring Utf8ToWide(std::string_view utf8) {
  return ToWide(utf8, CP_UTF8);
}
std::string WideToUtf8(std::wstring_view wide) {
  return FromWide(wide, CP_UTF8);
}
#else
std::string ToStore(std::string_view callerText) {
  return std::string(callerText);
}
std::string ToCaller(std::string_view utf8) {
  return std::string(utf8);
}
#endif

}  // namespace dadorer::text

void UseUtf8Texts(bool utf8) {
  dadorer::text::g_callerUtf8.store(utf8, std::memory_order_relaxed);
}
