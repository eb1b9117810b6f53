// A small JSON reader for the tests: parses corvid's --json output back, so
// a test fails on malformed output as well as on wrong values.
#pragma once

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace clitest {

// Turns one JSON text into a tree of plain values, or throws. ParseJson puts a JsonParser over the
// text; its Value step looks at the next character and calls itself for nested arrays and objects,
// while every step advances the shared position p_. The tree holds copies, so it outlives the
// text. Reading a missing member or index throws too, so a test cannot mistake an absent value for
// a default one.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool b = false;
  double n = 0;
  std::string s;
  std::vector<Json> a;
  std::map<std::string, Json> o;

  const Json& operator[](const std::string& key) const {
    auto it = o.find(key);
    if (kind != Object || it == o.end())
      throw std::runtime_error("no member " + key);
    return it->second;
  }
  const Json& operator[](std::size_t i) const { return a.at(i); }
  // A string, number, bool or null has an empty o, so its size is 0.
  std::size_t size() const { return kind == Array ? a.size() : o.size(); }
};

class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : t_(text) {}
  Json Parse() {
    Json v = Value();
    Space();
    // Value stops right after the first value: in "[] x" p_ ends at the x, which is refused here.
    if (p_ != t_.size())
      throw std::runtime_error("trailing text in JSON");
    return v;
  }

 private:
  void Space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\r' || t_[p_] == '\t'))
      ++p_;
  }
  char Peek() {
    Space();
    if (p_ >= t_.size())
      throw std::runtime_error("JSON ends early");
    return t_[p_];
  }
  void Expect(char c) {
    if (Peek() != c)
      throw std::runtime_error(std::string("JSON: expected ") + c + " at " + std::to_string(p_));
    ++p_;
  }
  std::string Str() {
    Expect('"');
    std::string out;
    while (true) {
      if (p_ >= t_.size())
        throw std::runtime_error("JSON string ends early");
      char c = t_[p_++];
      if (c == '"')
        return out;
      if (static_cast<unsigned char>(c) < 0x20)
        throw std::runtime_error("JSON: raw control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = t_.at(p_++);
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          unsigned v = std::stoul(t_.substr(p_, 4), nullptr, 16);
          p_ += 4;
          // As UTF-8 (no surrogate pairs: nothing here writes them).
          if (v < 0x80) {
            out += static_cast<char>(v);
          } else if (v < 0x800) {
            out += static_cast<char>(0xc0 | v >> 6);
            out += static_cast<char>(0x80 | (v & 0x3f));
          } else {
            out += static_cast<char>(0xe0 | v >> 12);
            out += static_cast<char>(0x80 | (v >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (v & 0x3f));
          }
          break;
        }
        default:
          out += e;
      }
    }
  }
  Json Value() {
    Json v;
    char c = Peek();
    if (c == '{') {
      v.kind = Json::Object;
      ++p_;
      if (Peek() == '}') {
        ++p_;
        return v;
      }
      while (true) {
        std::string k = Str();
        Expect(':');
        v.o[k] = Value();
        if (Peek() == ',') {
          ++p_;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = Json::Array;
      ++p_;
      if (Peek() == ']') {
        ++p_;
        return v;
      }
      while (true) {
        v.a.push_back(Value());
        if (Peek() == ',') {
          ++p_;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Json::String;
      v.s = Str();
      return v;
    }
    if (t_.compare(p_, 4, "true") == 0) {
      p_ += 4;
      v.kind = Json::Bool;
      v.b = true;
      return v;
    }
    if (t_.compare(p_, 5, "false") == 0) {
      p_ += 5;
      v.kind = Json::Bool;
      return v;
    }
    if (t_.compare(p_, 4, "null") == 0) {
      p_ += 4;
      return v;
    }
    char* end = nullptr;
    v.n = std::strtod(t_.c_str() + p_, &end);
    if (end == t_.c_str() + p_)
      throw std::runtime_error("JSON: bad value at " + std::to_string(p_));
    p_ = static_cast<std::size_t>(end - t_.c_str());
    v.kind = Json::Number;
    return v;
  }
  const std::string& t_;
  std::size_t p_ = 0;
};

// Where `text` stops being well-formed UTF-8 (no stray byte of another code
// page, no cut, overlong or surrogate sequence); npos when it is UTF-8.
inline std::size_t NotUtf8At(const std::string& text) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = at(i);
    std::size_t n = c < 0x80                 ? 1
                    : c >= 0xC2 && c <= 0xDF ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    if (n == 0 || i + n > text.size())
      return i;
    for (std::size_t k = 1; k < n; ++k)
      if ((at(i + k) & 0xC0) != 0x80)
        return i;
    if (n > 1) {
      unsigned char c1 = at(i + 1);
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
          (c == 0xF4 && c1 > 0x8F))
        return i;
    }
    i += n;
  }
  return std::string::npos;
}

// JSON is UTF-8: a text that is not is refused, as a JSON reader refuses it.
inline Json ParseJson(const std::string& text) {
  if (std::size_t bad = NotUtf8At(text); bad != std::string::npos)
    throw std::runtime_error("JSON: not UTF-8 at byte " + std::to_string(bad));
  return JsonParser(text).Parse();
}

}  // namespace clitest
