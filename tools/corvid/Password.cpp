#include "Password.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "Errors.h"
#include "SystemText.h"
#include "remote/Crypto.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace corvid {

namespace {
// Room for any password typed, set aside at once: a string that grew
// would leave copies of the password in memory it gave back.
constexpr std::size_t kPasswordRoom = 1024;
}  // namespace

void WipePassword(std::string& password) {
  dadorer::remote::Wipe(password);
}

std::string ReadPasswordFile(const std::string& path) {
#ifdef _WIN32
  std::FILE* in = _wfopen(PathOf(path).c_str(), L"rb");
#else
  std::FILE* in = std::fopen(path.c_str(), "rb");
#endif
  if (!in)
    Fail("cannot read the password file " + path);
  // Unbuffered, so that no copy of the password stays in a stream's buffer.
  std::setvbuf(in, nullptr, _IONBF, 0);
#ifndef _WIN32
  struct stat st {};
  if (::fstat(fileno(in), &st) == 0 && (st.st_mode & 077) != 0)
    std::fprintf(stderr,
                 "corvid: warning: the password file %s can be read by other users; make it "
                 "private (chmod 600 %s)\n",
                 path.c_str(), path.c_str());
#endif
  std::string line;
  line.reserve(kPasswordRoom);
  for (int c; (c = std::fgetc(in)) != EOF && c != '\n';)
    line.push_back(static_cast<char>(c));
  std::fclose(in);
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  if (line.empty())
    Fail("the password file " + path +
         " has no password on its first line (an empty password is not taken)");
  // A file written on Windows may hold the ANSI code page's text, as a
  // password set from the IDE is.
  std::string text = Utf8FromFileText(line);
  WipePassword(line);
  return text;
}

std::optional<std::string> PromptPassword(const std::string& prompt) {
  return PromptLine(prompt, false);
}

#ifdef _WIN32
std::optional<std::string> PromptLine(const std::string& prompt, bool echo) {
  HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE)
    return std::nullopt;
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) {
    CloseHandle(in);
    return std::nullopt;
  }
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  SetConsoleMode(in, (echo ? mode : (mode & ~ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
  // Read as UTF-16, whatever the console's code page: corvid's texts are
  // UTF-8.
  std::wstring wide;
  wide.reserve(kPasswordRoom);
  wchar_t c;
  DWORD got = 0;
  while (ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1 && c != L'\n')
    if (c != L'\r')
      wide += c;
  SetConsoleMode(in, mode);
  CloseHandle(in);
  if (!echo)
    std::fprintf(stderr, "\n");
  std::string line;
  line.reserve(kPasswordRoom * 3);
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  line.resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), line.data(), n,
                      nullptr, nullptr);
  SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  return line;
}
#else
std::optional<std::string> PromptLine(const std::string& prompt, bool echo) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  termios old{};
  if (tcgetattr(fd, &old) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  termios quiet = old;
  if (!echo) {
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
  }
  // Echo goes off before the prompt shows: an answer typed the moment the
  // prompt appears is neither echoed nor dropped by the flush of typed-ahead
  // input that comes with the change.
  tcsetattr(fd, TCSAFLUSH, &quiet);
  if (::write(fd, prompt.data(), prompt.size()) < 0) {
  }
  std::string line;
  line.reserve(kPasswordRoom);
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n')
    line += c;
  tcsetattr(fd, TCSANOW, &old);
  ::close(fd);
  return line;
}
#endif

std::string ObtainPassword(const std::optional<std::string>& file, const char* envName,
                           const std::string& prompt, bool confirm) {
  if (file)
    return ReadPasswordFile(*file);
  if (auto env = EnvText(envName))
    return *env;
  std::optional<std::string> first = PromptPassword(prompt);
  if (!first)
    Fail(std::string("a password is needed: give --password-file FILE or set ") + envName +
         " (there is no terminal to ask on)");
  if (first->empty())
    Refuse("no password given (an empty password is not taken)");
  if (confirm) {
    std::optional<std::string> again = PromptPassword("Again: ");
    bool same = again && *again == *first;
    if (again)
      WipePassword(*again);
    if (!same) {
      WipePassword(*first);
      Refuse("the two passwords differ");
    }
  }
  return std::move(*first);
}

}  // namespace corvid
