#include "Args.h"

#include "Errors.h"

namespace corvid {

namespace {

const OptionDefinition* FindLong(const std::vector<OptionDefinition>& definitions,
                                 const std::string& name) {
  for (const OptionDefinition& s : definitions)
    if (s.name == name)
      return &s;
  return nullptr;
}

const OptionDefinition* FindShort(const std::vector<OptionDefinition>& definitions, char c) {
  for (const OptionDefinition& s : definitions)
    if (s.shortName && s.shortName == c)
      return &s;
  return nullptr;
}

}  // namespace

void Args::Parse(const std::vector<std::string>& words,
                 const std::vector<OptionDefinition>& definitions) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const OptionDefinition* option = nullptr;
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
      option = FindLong(definitions, name);
      if (!option)
        throw UsageError("unknown option " + shown);
    } else if (!optionsEnded && w.size() == 2 && w[0] == '-' && w[1] != '-') {
      option = FindShort(definitions, w[1]);
      if (!option)
        throw UsageError("unknown option " + w);
    }
    if (!option) {
      if (m_command.empty())
        m_command = w;
      else
        m_positional.push_back(w);
      continue;
    }
    std::vector<std::string>& slot = m_values[option->name];
    if (!option->takesValue) {
      if (inlineValue)
        throw UsageError(shown + " takes no value");
      slot.assign(1, "");
      continue;
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else {
      if (i + 1 >= words.size())
        throw UsageError(shown + " needs a value");
      value = words[++i];
    }
    if (option->repeatable)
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

std::int64_t PositiveNumber(const std::string& text, const std::string& what) {
  std::int64_t n = 0;
  try {
    std::size_t used = 0;
    n = std::stoll(text, &used);
    if (used != text.size())
      n = 0;
  } catch (...) {
  }
  if (n < 1)
    throw UsageError(what + " takes a number from 1, not " + text);
  return n;
}

}  // namespace corvid
