// Helpers shared by the benchmark's tools and its engine driver.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

// Seconds on the steady clock, so a change of the system time during a run cannot distort a
// figure.
inline double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Nine significant digits: 1234567890 comes out as 1.23456789e+09. The flush puts each figure out
// at once, even if a later step ends the process.
inline void Result(const std::string& key, double value) {
  std::printf("RESULT %s %.9g\n", key.c_str(), value);
  std::fflush(stdout);
}

// Leaves through std::exit, so the callers' locals are not destroyed and no catch block of theirs
// runs.
[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "dadorer-bench: %s\n", what.c_str());
  std::exit(1);
}

// Binary mode keeps each "\r\n" byte for byte, which comparisons and edits of the content rely on.
inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in)
    Die("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out.write(data.data(), static_cast<std::streamsize>(data.size())))
    Die("cannot write " + p.string());
}

// Zero-padded, so 7 gives "unit00007.pas"; the tools that make the files and the driver that looks
// them up must agree on it.
inline std::string FileName(std::size_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "unit%05zu.pas", i);
  return buf;
}

// Pascal-like source: varied lines, as real units are.
inline std::string SourceText(std::mt19937& rng, std::size_t bytes) {
  static const char* words[] = {"Result", "Value", "Count",   "Items",  "Index",  "Total",
                                "Buffer", "Owner", "Caption", "Handle", "Stream", "Node"};
  std::string s = "unit Generated;\r\n\r\ninterface\r\n\r\nimplementation\r\n\r\n";
  // The size is tested before each piece, so the text ends somewhat over the size asked for.
  while (s.size() < bytes) {
    std::uint32_t r = rng();
    switch (r % 7) {
      case 0:
        s += "\r\n";
        break;
      case 1:
        s += "procedure T" + std::string(words[r % 12]) + ".Do" + std::to_string(r % 997) +
             ";\r\nbegin\r\n";
        break;
      case 2:
        s += "end;\r\n";
        break;
      default:
        // One draw supplies every part: r = 65540 (65540 % 7 is 6) gives "  Caption := Index[1] +
        // 65540;".
        s += "  " + std::string(words[r % 12]) + " := " + words[(r >> 8) % 12] + "[" +
             std::to_string((r >> 16) % 1000) + "] + " + std::to_string(r % 100000) + ";\r\n";
    }
  }
  return s + "end.\r\n";
}

// A small edit: one line changed and one inserted, at random places.
inline std::string Edited(const std::string& text, std::mt19937& rng) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    // Each line keeps its own newline, and a last line without one is kept too.
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  // Without this, empty text would mean a remainder by zero below.
  if (lines.empty())
    return "edited\r\n";
  lines[rng() % lines.size()] = "  Changed := " + std::to_string(rng() % 100000) + ";\r\n";
  lines.insert(lines.begin() + static_cast<long>(rng() % lines.size()),
               "  Inserted := " + std::to_string(rng() % 100000) + ";\r\n");
  std::string out;
  for (auto& l : lines)
    out += l;
  return out;
}

inline std::string RevName(std::size_t r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "rev%04zu", r);
  return buf;
}

// Text that doesn't start with a number gives 0.
inline std::size_t Num(const char* s) {
  return static_cast<std::size_t>(std::strtoull(s, nullptr, 10));
}

}  // namespace bench
