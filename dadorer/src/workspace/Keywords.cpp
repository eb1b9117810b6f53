/*
 * Rewrites `$` keywords in text between their collapsed and expanded forms. Both public functions
 * run the same scan: it copies plain text through and, for each keyword that Match recognises,
 * calls an emitter that writes the replacement, so the old value is dropped. Since Match accepts
 * either form, collapsing collapsed text changes nothing, and expanding expanded text puts in
 * fresh values.
 */
#include "workspace/Keywords.h"

#include <cstdio>

#include "dadorer/ScmTypes.h"

namespace dadorer::workspace {

namespace {
const char* const kKeywords[] = {"Revision", "Author", "Date", "Workfile", "Id"};

// At content[i] == '$': the keyword's length when a known keyword follows,
// directly closed by '$' or by ':' and a value ending in '$' on the same
// line. `end` receives the index just past the closing '$'.
std::size_t Match(std::string_view c, std::size_t i, std::size_t& end, const char*& kw) {
  for (const char* k : kKeywords) {
    std::size_t n = std::char_traits<char>::length(k);
    // `c[i]` is the '$', so `i + 1` is at most the size and compare cannot throw; near the end it
    // just compares fewer characters.
    if (c.compare(i + 1, n, k) != 0)
      continue;
    std::size_t j = i + 1 + n;
    if (j < c.size() && c[j] == '$') {
      end = j + 1;
      kw = k;
      return n;
    }
    if (j < c.size() && c[j] == ':') {
      std::size_t close = j + 1;
      // The closing '$' may stand at most 512 characters past the colon, so an unclosed "$Id:"
      // costs only a bounded look-ahead.
      while (close < c.size() && c[close] != '$' && c[close] != '\n' && close - j < 512)
        ++close;
      if (close < c.size() && c[close] == '$') {
        end = close + 1;
        kw = k;
        return n;
      }
    }
  }
  return 0;
}

std::string DateText(std::int64_t t) {
  ScmDateTime d = ScmDateTime::FromUnixTime(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  return buf;
}

template <class Emit>
std::string Rewrite(std::string_view c, Emit emit) {
  if (c.find('$') == std::string_view::npos)
    return std::string(c);
  std::string out;
  out.reserve(c.size() + 64);
  std::size_t i = 0;
  while (i < c.size()) {
    std::size_t d = c.find('$', i);
    if (d == std::string_view::npos) {
      out.append(c.substr(i));
      break;
    }
    out.append(c.substr(i, d - i));
    std::size_t end = 0;
    const char* kw = nullptr;
    if (Match(c, d, end, kw)) {
      emit(out, kw);
      // Going on past the closing '$' keeps it from opening another keyword: "$Id$Date$" holds one
      // match, and "Date$" is copied as text.
      i = end;
    } else {
      // Only the '$' itself is passed over, so the next one can still open a keyword: in "$$Id$"
      // the first is copied and the second matches.
      out.push_back('$');
      i = d + 1;
    }
  }
  return out;
}
}  // namespace

std::string CollapseKeywords(std::string_view content) {
  return Rewrite(content, [](std::string& out, const char* kw) {
    out += '$';
    out += kw;
    out += '$';
  });
}

std::string ExpandKeywords(std::string_view content, const KeywordValues& v) {
  const std::string date = DateText(v.time);
  return Rewrite(content, [&](std::string& out, const char* kw) {
    std::string k = kw, value;
    if (k == "Revision")
      value = std::to_string(v.revision);
    else if (k == "Author")
      value = v.author;
    else if (k == "Date")
      value = date;
    else if (k == "Workfile")
      value = v.fileName;
    else
      value = v.fileName + " " + std::to_string(v.revision) + " " + date + " " + v.author;
    // A value never holds '$' or a line break, so it collapses back exactly.
    for (char& ch : value)
      if (ch == '$' || ch == '\n' || ch == '\r')
        ch = '_';
    out += '$' + k + ": " + value + " $";
  });
}

}  // namespace dadorer::workspace
