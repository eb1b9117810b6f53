/*
 * Sorts the words of a command line into option values, a command name and positional words,
 * guided by a table of option specs. Parse walks the words once from left to right, looks each
 * option up in the table and files its values under the long name, so the query methods need not
 * know which form was typed. Parse must run before Value or Values can find anything.
 */
#include "Args.h"

#include "Errors.h"

namespace corvid {

namespace {

const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const std::string& name) {
  for (const OptionSpec& s : specs)
    if (s.name == name)
      return &s;
  return nullptr;
}

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char c) {
  // An option without a short form has 0 here, and the first test keeps it from matching.
  for (const OptionSpec& s : specs)
    if (s.shortName && s.shortName == c)
      return &s;
  return nullptr;
}

}  // namespace

void Args::Parse(const std::vector<std::string>& words, const std::vector<OptionSpec>& specs) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const OptionSpec* spec = nullptr;
    std::optional<std::string> inlineValue;
    std::string shown = w;
    if (!optionsEnded && w == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && w.size() > 2 && w.compare(0, 2, "--") == 0) {
      std::string name = w.substr(2);
      std::size_t eq = name.find('=');
      if (eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
        shown = "--" + name;
      }
      spec = FindLong(specs, name);
      if (!spec)
        throw UsageError("unknown option " + shown);
    } else if (!optionsEnded && w.size() == 2 && w[0] == '-' && w[1] != '-') {
      spec = FindShort(specs, w[1]);
      if (!spec)
        throw UsageError("unknown option " + w);
    }
    if (!spec) {
      if (m_command.empty())
        m_command = w;
      else
        m_positional.push_back(w);
      continue;
    }
    // The entry exists from here on, even if a check below throws, which is why Value also tests
    // for an empty list.
    std::vector<std::string>& slot = m_values[spec->name];
    if (!spec->takesValue) {
      if (inlineValue)
        throw UsageError(shown + " takes no value");
      // A flag stores one empty string, so Has finds it and giving it twice changes nothing.
      slot.assign(1, "");
      continue;
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else {
      if (i + 1 >= words.size())
        throw UsageError(shown + " needs a value");
      // Advancing i consumes the value, so the loop does not read it again as an option or
      // positional word.
      value = words[++i];
    }
    if (spec->repeatable)
      slot.push_back(value);
    else
      slot.assign(1, value);
  }
}

std::optional<std::string> Args::Value(const std::string& name) const {
  auto it = m_values.find(name);
  if (it == m_values.end() || it->second.empty())
    return std::nullopt;
  return it->second.back();
}

std::vector<std::string> Args::Values(const std::string& name) const {
  auto it = m_values.find(name);
  return it == m_values.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace corvid
