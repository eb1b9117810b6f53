#include "Password.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "Errors.h"
#include "SystemText.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace corvid {

std::string ReadPasswordFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  std::string line;
  if (!in)
    Fail("cannot read the password file " + path);
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  if (line.empty())
    Fail("the password file " + path + " has no password on its first line");
  return Utf8FromFileText(line);
}

#ifdef _WIN32
std::optional<std::string> PromptPassword(const std::string& prompt) {
  HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE)
    return std::nullopt;
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) {
    CloseHandle(in);
    return std::nullopt;
  }
  std::cerr << prompt << std::flush;
  SetConsoleMode(in, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
  // Read as UTF-16, whatever the console's code page: corvid's texts are
  // UTF-8.
  std::wstring line;
  wchar_t c;
  DWORD got = 0;
  while (ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1 && c != L'\n')
    if (c != L'\r')
      line += c;
  SetConsoleMode(in, mode);
  CloseHandle(in);
  std::cerr << "\n" << std::flush;
  return TextOf(std::filesystem::path(line));
}
#else
std::optional<std::string> PromptPassword(const std::string& prompt) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  termios old{};
  if (tcgetattr(fd, &old) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  // Echo goes off before the prompt shows: an answer typed the moment the
  // prompt appears is neither echoed nor dropped by the flush of typed-ahead
  // input that comes with the change.
  tcsetattr(fd, TCSAFLUSH, &quiet);
  if (::write(fd, prompt.data(), prompt.size()) < 0) {
  }
  std::string line;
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
    Refuse("no password given");
  if (confirm) {
    std::optional<std::string> again = PromptPassword("Again: ");
    if (!again || *again != *first)
      Refuse("the two passwords differ");
  }
  return *first;
}

}  // namespace corvid
