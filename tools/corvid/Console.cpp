#include "Console.h"

#include <iostream>
#include <streambuf>
#include <string>

#include "text/Ansi.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace corvid {

#ifdef _WIN32
namespace {

OutputKind g_outKind = OutputKind::Text;

// The length of `s`'s longest prefix that does not end inside a UTF-8
// sequence (the rest waits for the bytes that complete it).
std::size_t CompletePrefix(const std::string& s) {
  std::size_t n = s.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned char c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80)
      continue;  // a continuation byte: look further back for the lead
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

std::wstring Wide(const std::string& s) {
  return dadorer::text::Utf8ToWide(s);
}
void WriteAll(HANDLE h, const char* p, std::size_t n) {
  while (n > 0) {
    DWORD done = 0;
    if (!WriteFile(h, p, static_cast<DWORD>(n), &done, nullptr) || done == 0)
      return;  // a closed pipe: nobody reads what is left
    p += done;
    n -= done;
  }
}

class ConsoleBuffer : public std::streambuf {
 public:
  ConsoleBuffer(DWORD which, bool isOut) : m_handle(GetStdHandle(which)), m_isOut(isOut) {
    DWORD mode = 0;
    m_console = m_handle && m_handle != INVALID_HANDLE_VALUE && GetConsoleMode(m_handle, &mode);
  }
  ~ConsoleBuffer() override { Write(true); }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      m_held += static_cast<char>(c);
      if (m_held.size() >= 4096)
        Write(false);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    m_held.append(s, static_cast<std::size_t>(n));
    if (m_held.size() >= 4096)
      Write(false);
    return n;
  }
  int sync() override {
    Write(false);
    return 0;
  }

 private:
  void Write(bool all) {
    if (m_held.empty())
      return;
    OutputKind kind = m_isOut ? g_outKind : OutputKind::Text;
    if (kind == OutputKind::Bytes || (!m_console && kind == OutputKind::Json)) {
      WriteAll(m_handle, m_held.data(), m_held.size());
      m_held.clear();
      return;
    }
    std::size_t n = all ? m_held.size() : CompletePrefix(m_held);
    std::wstring w = Wide(m_held.substr(0, n));
    m_held.erase(0, n);
    if (m_console) {
      const wchar_t* p = w.data();
      std::size_t left = w.size();
      while (left > 0) {
        DWORD done = 0;
        if (!WriteConsoleW(m_handle, p, static_cast<DWORD>(left), &done, nullptr) || done == 0)
          return;
        p += done;
        left -= done;
      }
      return;
    }
    // A file or a pipe: the console's code page, else (no console) the
    // system's; a character it lacks becomes "?".
    UINT cp = GetConsoleOutputCP();
    if (cp == 0)
      cp = GetACP();
    int len = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()),
                                  nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(len > 0 ? len : 0), '\0');
    if (len > 0)
      WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()),
                          bytes.data(), len, nullptr, nullptr);
    WriteAll(m_handle, bytes.data(), bytes.size());
  }

  HANDLE m_handle;
  bool m_isOut;
  bool m_console = false;
  std::string m_held;
};

ConsoleBuffer* g_out = nullptr;
ConsoleBuffer* g_err = nullptr;

}  // namespace

void UseConsoleStreams() {
  if (g_out)
    return;
  std::cout.flush();
  std::cerr.flush();
  // Kept to the end of the process: the streams may be used until then.
  g_out = new ConsoleBuffer(STD_OUTPUT_HANDLE, true);
  g_err = new ConsoleBuffer(STD_ERROR_HANDLE, false);
  std::cout.rdbuf(g_out);
  std::cerr.rdbuf(g_err);
}

void SetOutputKind(OutputKind kind) {
  if (g_out && kind != g_outKind)
    std::cout.flush();
  g_outKind = kind;
}

void FlushConsole() {
  std::cout.flush();
  std::cerr.flush();
}
#else
void UseConsoleStreams() {}
void SetOutputKind(OutputKind) {}
void FlushConsole() {
  std::cout.flush();
  std::cerr.flush();
}
#endif

}  // namespace corvid
