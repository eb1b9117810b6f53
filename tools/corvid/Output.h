// What corvid writes: JSON for scripts (`--json`), dates and ages for people,
// and a progress bar that shows only on a terminal.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "dadorer/ScmTypes.h"

namespace corvid {

// A JSON string literal, quotes included. Control characters (C0, DEL and
// C1) are escaped as \uXXXX (\n, \r, \t by their short forms).
std::string JsonString(const std::string& text);

// A text from a project or a server (a name, a comment, a reason, a
// message) as corvid writes it outside JSON, on a terminal or not: control
// characters (C0, DEL and C1, ESC among them) are written as \n, \r, \t,
// \xHH or \u00HH, so nothing a project holds can move the cursor, retitle
// the window or pass for other output. With `keepNewlines`, line ends stay
// (a message of several lines).
std::string Printable(const std::string& text, bool keepNewlines = false);

// Builds one JSON value. Callers add members and elements in order; commas
// are placed by the writer.
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(const std::string& key);
  JsonWriter& String(const std::string& value);
  JsonWriter& Number(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  const std::string& Text() const { return m_text; }

 private:
  void Separate();
  std::string m_text;
  bool m_needComma = false;
};

// "2026-12-23 14:03:11" (UTC), or "" when unset.
std::string FormatDate(const ScmDateTime& date);
// "2026-12-23T14:03:11Z", or "" when unset.
std::string FormatIsoDate(const ScmDateTime& date);
// A date and time as people type it, in UTC: "2027-01-02 17:00", with
// seconds or without, a "T" for the space and a "Z" after it allowed. A date
// alone is the end of that day (23:59:59). False when it is not one.
bool ParseDate(const std::string& text, ScmDateTime& out);
// A short age: "45s", "12m", "3h", "5d".
std::string FormatAge(std::int64_t seconds);
std::int64_t NowUnix();

// Whether the stream is a terminal (standard output or error).
bool StdoutIsTerminal();
bool StderrIsTerminal();

// A progress bar on standard error, drawn only when it is a terminal: the
// files done and, when the work moves file content, the bytes done ("12/88
// MB"; the total when it is known). The bar follows the slower of the two.
class Progress {
 public:
  // `totalBytes` 0: not known beforehand; the bytes done are shown alone.
  Progress(const std::string& label, std::size_t total, bool enabled, std::uint64_t totalBytes = 0);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Step(std::size_t done);
  void AddBytes(std::uint64_t n);
  // Bytes done are at least `n` (what was moved whole, without pieces).
  void BytesAtLeast(std::uint64_t n);
  // While this bar lives, the bytes a server connection sends (or, with
  // `receiving`, takes) in pieces count as bytes done.
  void FollowTransfers(bool receiving);
  void Finish();
  // Takes the bar off its line, so a line of output can go there; the next
  // step draws it again below.
  void Hide();

 private:
  void Draw();
  std::string m_label;
  std::size_t m_total, m_done = 0;
  std::uint64_t m_totalBytes, m_bytes = 0;
  bool m_enabled;
  bool m_drawn = false;
  bool m_following = false;
  int m_lastPercent = -1;
  std::size_t m_lastDone = 0;
  std::uint64_t m_lastMegabytes = ~0ull;
};

}  // namespace corvid
