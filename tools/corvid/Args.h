// The command line of one corvid run: options (`--name`, `--name=value`,
// `-x value`) and the words left over. Options may stand before or after the
// subcommand; "--" ends them. Which options take a value is declared by the
// subcommand, so "corvid checkin -m text file" and "corvid -m text checkin
// file" read alike.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvid {

// How one option is written and read: its long and short name, whether a
// value follows it and whether it may be given more than once.
struct OptionDefinition {
  std::string name;  // "message"
  char shortName;    // 'm', or 0
  bool takesValue;
  bool repeatable;  // a valued option given more than once keeps every value
};

class Args {
 public:
  // Parses `words` (after the program name) against `definitions`; the first word
  // that is not an option is the subcommand and is not kept in Positional().
  // Throws UsageError on an unknown option or a missing value.
  void Parse(const std::vector<std::string>& words,
             const std::vector<OptionDefinition>& definitions);

  bool Has(const std::string& name) const { return m_values.count(name) != 0; }
  // The option's (last) value, or none.
  std::optional<std::string> Value(const std::string& name) const;
  std::vector<std::string> Values(const std::string& name) const;
  const std::vector<std::string>& Positional() const { return m_positional; }
  const std::string& Command() const { return m_command; }

 private:
  std::map<std::string, std::vector<std::string>> m_values;
  std::vector<std::string> m_positional;
  std::string m_command;
};

// A whole number from 1 written as `text`; a UsageError naming `what` (an
// option, a command) otherwise.
std::int64_t PositiveNumber(const std::string& text, const std::string& what);

}  // namespace corvid
