/*
 * Keeps two module handles, one for the process and one per thread, and loads string-table text
 * from whichever applies: the thread's module, else the library's, else the executable's. The
 * loaded text can serve as a format for the printf-style functions, which all end in
 * FormatStringV. Common controls are registered separately, behind a once-only flag.
 */
#include "framework/Resources.h"

#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace fw {

namespace {
std::atomic<HINSTANCE> g_library{nullptr};
thread_local HINSTANCE t_current = nullptr;  // null: the library's own
}  // namespace

void SetLibraryInstance(HINSTANCE instance) {
  g_library.store(instance);
}

HINSTANCE LibraryInstance() {
  HINSTANCE library = g_library.load();
  return library ? library : GetModuleHandleA(nullptr);
}

void SetResourceInstance(HINSTANCE instance) {
  t_current = instance;
}

HINSTANCE ResourceInstance() {
  return t_current ? t_current : LibraryInstance();
}

bool TryLoadString(UINT id, std::string& text) {
  text.clear();
  // Taken once, so the block check and the load use the same module. Id 100, for example, is
  // looked up in block (100 >> 4) + 1 = 7.
  HINSTANCE module = ResourceInstance();
  // Strings live in blocks of sixteen; a missing block or an empty slot both
  // mean "no such string" to LoadString, so look the block up first.
  HRSRC block =
      FindResourceA(module, MAKEINTRESOURCEA((id >> 4) + 1), MAKEINTRESOURCEA(6) /* RT_STRING */);
  if (!block)
    return false;
  std::vector<char> buffer(256);
  for (;;) {
    int length = LoadStringA(module, id, buffer.data(), static_cast<int>(buffer.size()));
    if (length <= 0)
      return false;
    // LoadStringA cuts a long text to fit and returns the count without the NUL, so 255 from a
    // buffer of 256 may be a cut text; the loop then tries again with 1024.
    if (static_cast<size_t>(length) < buffer.size() - 1) {
      text.assign(buffer.data(), static_cast<size_t>(length));
      return true;
    }
    if (buffer.size() >= 65536) {  // a string-table entry never exceeds this
      text.assign(buffer.data(), static_cast<size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 4);
  }
}

std::string LoadString(UINT id) {
  std::string text;
  TryLoadString(id, text);
  return text;
}

std::string FormatStringV(const char* format, va_list args) {
  if (!format)
    return std::string();
  va_list copy;
  // The measuring pass uses up its argument list, so it runs on a copy and leaves args for the
  // second pass.
  va_copy(copy, args);
  char small[512];
  int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0)
    return std::string();
  if (static_cast<size_t>(needed) < sizeof small)
    return std::string(small, static_cast<size_t>(needed));
  // One byte more for the NUL that vsnprintf writes; the resize below drops it.
  std::string result(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(result.data(), result.size(), format, args);
  result.resize(static_cast<size_t>(needed));
  return result;
}

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = FormatStringV(format, args);
  va_end(args);
  return result;
}

std::string FormatResource(UINT formatId, ...) {
  // A missing entry yields an empty format, and so an empty result.
  std::string format = LoadString(formatId);
  va_list args;
  va_start(args, formatId);
  std::string result = FormatStringV(format.c_str(), args);
  va_end(args);
  return result;
}

void InitCommonControlsOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES |
                                               ICC_PROGRESS_CLASS | ICC_TREEVIEW_CLASSES |
                                               ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&init);
  });
}

}  // namespace fw
