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

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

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
  s[10] = 'T';
  return s + "Z";
}

std::string FormatAge(std::int64_t s) {
  if (s < 0)
    s = 0;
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
