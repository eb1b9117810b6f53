#include "SystemText.h"

#include <cstdlib>

#include "text/Ansi.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace corvid {

#ifdef _WIN32
namespace {
std::wstring Wide(const std::string& s) {
  return dadorer::text::Utf8ToWide(s);
}
std::string Utf8(const std::wstring& w) {
  return dadorer::text::WideToUtf8(w);
}
}  // namespace

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(Wide(utf8));
}
std::string TextOf(const std::filesystem::path& path) {
  return Utf8(path.native());
}
std::optional<std::string> EnvText(const char* name) {
  const wchar_t* v = _wgetenv(Wide(name).c_str());
  if (!v || !*v)
    return std::nullopt;
  return Utf8(v);
}
std::string Utf8FromFileText(const std::string& bytes) {
  if (bytes.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                           static_cast<int>(bytes.size()), nullptr, 0) > 0)
    return bytes;
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return Utf8(w);
}
std::vector<std::string> CommandLineWords(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide || n != argc) {
    if (wide)
      LocalFree(wide);
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> words;
  for (int i = 1; i < n; ++i)
    words.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return words;
}
#else
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(utf8);
}
std::string TextOf(const std::filesystem::path& path) {
  return path.string();
}
std::optional<std::string> EnvText(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v)
    return std::nullopt;
  return std::string(v);
}
std::string Utf8FromFileText(const std::string& bytes) {
  return bytes;
}
std::vector<std::string> CommandLineWords(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}
#endif

}  // namespace corvid
