#include "Output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "remote/ClientConnection.h"

namespace corvid {

namespace {

// The control character at `i` (C0, DEL, or C1 as UTF-8 writes it) and the
// bytes it takes; 0 bytes when there is none.
std::size_t ControlAt(const std::string& s, std::size_t i, unsigned& code) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7f) {
    code = c;
    return 1;
  }
  if (c == 0xc2 && i + 1 < s.size()) {
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if (d >= 0x80 && d <= 0x9f) {
      code = d;
      return 2;
    }
  }
  return 0;
}

const char* ShortEscape(unsigned code) {
  switch (code) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

// The length of the well-formed UTF-8 sequence at `i` (1 to 4), or 0 when
// the bytes there are not one (a stray byte of another code page, a cut or
// overlong sequence, a surrogate).
std::size_t Utf8SequenceAt(const std::string& s, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  if (c < 0x80)
    return 1;
  std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
  if (n == 0 || i + n > s.size())
    return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((at(i + k) & 0xC0) != 0x80)
      return 0;
  unsigned char c1 = at(i + 1);
  if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
      (c == 0xF4 && c1 > 0x8F))
    return 0;
  return n;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  char buf[8];
  for (std::size_t i = 0; i < text.size();) {
    unsigned code = 0;
    if (std::size_t n = ControlAt(text, i, code)) {
      const char* e = ShortEscape(code);
      std::snprintf(buf, sizeof buf, "\\u%04x", code);
      out += e ? e : buf;
      i += n;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      // JSON is UTF-8 whatever the text was: a byte that is not part of a
      // UTF-8 character becomes U+FFFD, so that every reader can read it.
      std::size_t n = Utf8SequenceAt(text, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text, i, n);
        i += n;
      }
      continue;
    }
    if (text[i] == '"' || text[i] == '\\')
      out += '\\';
    out += text[i++];
  }
  return out + "\"";
}

std::string Printable(const std::string& text, bool keepNewlines) {
  std::string out;
  out.reserve(text.size());
  char buf[8];
  for (std::size_t i = 0; i < text.size();) {
    unsigned code = 0;
    std::size_t n = ControlAt(text, i, code);
    if (n == 0) {
      out += text[i++];
      continue;
    }
    const char* e = ShortEscape(code);
    if (code == '\n' && keepNewlines)
      out += '\n';
    else if (e)
      out += e;
    else {
      std::snprintf(buf, sizeof buf, n == 1 ? "\\x%02x" : "\\u%04x", code);
      out += buf;
    }
    i += n;
  }
  return out;
}

// The flag says that a value has just ended at the current level. One flag serves any nesting
// depth: opening a container clears it, and closing one sets it, since the container is itself a
// finished value.
void JsonWriter::Separate() {
  if (m_needComma)
    m_text += ',';
  m_needComma = true;
}

JsonWriter& JsonWriter::BeginObject() {
  Separate();
  m_text += '{';
  m_needComma = false;
  return *this;
}
JsonWriter& JsonWriter::EndObject() {
  m_text += '}';
  m_needComma = true;
  return *this;
}
JsonWriter& JsonWriter::BeginArray() {
  Separate();
  m_text += '[';
  m_needComma = false;
  return *this;
}
JsonWriter& JsonWriter::EndArray() {
  m_text += ']';
  m_needComma = true;
  return *this;
}
JsonWriter& JsonWriter::Key(const std::string& key) {
  Separate();
  m_text += JsonString(key) + ':';
  // The value after the colon must not get a comma; its own Separate call then sets the flag for
  // the next member.
  m_needComma = false;
  return *this;
}
JsonWriter& JsonWriter::String(const std::string& value) {
  Separate();
  m_text += JsonString(value);
  return *this;
}
JsonWriter& JsonWriter::Number(std::int64_t value) {
  Separate();
  m_text += std::to_string(value);
  return *this;
}
JsonWriter& JsonWriter::Bool(bool value) {
  Separate();
  m_text += value ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::Null() {
  Separate();
  m_text += "null";
  return *this;
}

std::string FormatDate(const ScmDateTime& d) {
  if (d.IsUnset())
    return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  return buf;
}

std::string FormatIsoDate(const ScmDateTime& d) {
  std::string s = FormatDate(d);
  if (s.empty())
    return s;
  // With a four-digit year the date fills indexes 0 to 9, so index 10 is the space before the
  // time.
  s[10] = 'T';
  return s + "Z";
}

bool ParseDate(const std::string& textIn, ScmDateTime& out) {
  std::string text = textIn;
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z'))
    text.pop_back();
  auto digits = [&](std::size_t at, std::size_t n, int& v) {
    if (at + n > text.size())
      return false;
    v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9')
        return false;
      v = v * 10 + (text[i] - '0');
    }
    return true;
  };
  ScmDateTime d;
  if (!digits(0, 4, d.year) || text.size() < 10 || text[4] != '-' || !digits(5, 2, d.month) ||
      text[7] != '-' || !digits(8, 2, d.day))
    return false;
  if (text.size() == 10) {
    d.hour = 23;
    d.minute = 59;
    d.second = 59;
  } else {
    if (text[10] != ' ' && text[10] != 'T' && text[10] != 't')
      return false;
    if (!digits(11, 2, d.hour) || text.size() < 16 || text[13] != ':' || !digits(14, 2, d.minute))
      return false;
    if (text.size() == 19) {
      if (text[16] != ':' || !digits(17, 2, d.second))
        return false;
    } else if (text.size() != 16) {
      return false;
    }
  }
  if (d.year < 1970 || d.month < 1 || d.month > 12 || d.day < 1 || d.hour > 23 || d.minute > 59 ||
      d.second > 59)
    return false;
  // A day the month does not have (2027-02-30) does not come back the same.
  ScmDateTime back = ScmDateTime::FromUnixTime(d.ToUnixTime());
  if (back.year != d.year || back.month != d.month || back.day != d.day)
    return false;
  out = d;
  return true;
}

std::string FormatAge(std::int64_t s) {
  if (s < 0)
    s = 0;
  // A unit is kept until two of the next have passed: 119 gives "119s", 120 gives "2m", 7199 gives
  // "119m" and 7200 gives "2h".
  if (s < 120)
    return std::to_string(s) + "s";
  if (s < 2 * 3600)
    return std::to_string(s / 60) + "m";
  if (s < 2 * 86400)
    return std::to_string(s / 3600) + "h";
  return std::to_string(s / 86400) + "d";
}

std::int64_t NowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

#ifdef _WIN32
bool StdoutIsTerminal() {
  return _isatty(_fileno(stdout)) != 0;
}
bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}
#else
bool StdoutIsTerminal() {
  return isatty(1) != 0;
}
bool StderrIsTerminal() {
  return isatty(2) != 0;
}
#endif

Progress::Progress(const std::string& label, std::size_t total, bool enabled,
                   std::uint64_t totalBytes)
    : m_label(label),
      m_total(total),
      m_totalBytes(totalBytes),
      m_enabled(enabled && total > 0 && StderrIsTerminal()) {}

Progress::~Progress() {
  Finish();
}

void Progress::Step(std::size_t done) {
  m_done = done;
  Draw();
}

void Progress::AddBytes(std::uint64_t n) {
  m_bytes += n;
  Draw();
}

void Progress::BytesAtLeast(std::uint64_t n) {
  if (n > m_bytes)
    AddBytes(n - m_bytes);
}

void Progress::FollowTransfers(bool receiving) {
  if (!m_enabled)
    return;
  m_following = true;
  dadorer::remote::SetTransferProgress([this, receiving](bool sending, std::uint64_t bytes) {
    if (sending != receiving)
      AddBytes(bytes);
  });
}

void Progress::Draw() {
  if (!m_enabled)
    return;
  int percent = static_cast<int>(m_done * 100 / m_total);
  if (m_totalBytes)
    percent = std::min<int>(percent,
                            static_cast<int>(std::min(m_bytes, m_totalBytes) * 100 / m_totalBytes));
  std::uint64_t megabytes = (m_totalBytes ? std::min(m_bytes, m_totalBytes) : m_bytes) >> 20;
  if (percent == m_lastPercent && m_done == m_lastDone && megabytes == m_lastMegabytes)
    return;
  m_lastPercent = percent;
  m_lastDone = m_done;
  m_lastMegabytes = megabytes;
  const int width = 30;
  int filled = percent * width / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  std::string bytes;
  if (m_bytes || m_totalBytes) {
    bytes = ", " + std::to_string(megabytes);
    if (m_totalBytes)
      bytes += "/" + std::to_string((m_totalBytes + (1u << 19)) >> 20);
    bytes += " MB";
  }
  std::fprintf(stderr, "\r%s [%s] %zu/%zu%s  ", m_label.c_str(), bar.c_str(), m_done, m_total,
               bytes.c_str());
  std::fflush(stderr);
  m_drawn = true;
}

void Progress::Hide() {
  if (!m_drawn)
    return;
  std::fprintf(stderr, "\r%*s\r", 78, "");
  std::fflush(stderr);
  m_drawn = false;
  m_lastPercent = -1;
}

void Progress::Finish() {
  if (m_following) {
    dadorer::remote::SetTransferProgress({});
    m_following = false;
  }
  if (m_drawn) {
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    m_drawn = false;
  }
}

}  // namespace corvid
