// Where passwords come from: a file named by an option (its first line), an
// environment variable, or a prompt on the terminal that does not echo.
// Never from the command line, where other users of the machine see it.
#pragma once

#include <optional>
#include <string>

namespace corvid {

// The first line of `path` (a trailing CR dropped). Throws CliError when the
// file cannot be read or is empty. A file that other users may read is
// used, with a warning on standard error (as ssh warns of a key file).
std::string ReadPasswordFile(const std::string& path);

// Asks on the terminal without echo; none when there is no terminal.
std::optional<std::string> PromptPassword(const std::string& prompt);
// Asks on the terminal, the answer echoed unless `echo` is false; none when
// there is no terminal.
std::optional<std::string> PromptLine(const std::string& prompt, bool echo);

// Overwrites a password's copy before it is let go.
void WipePassword(std::string& password);

// A password that is wiped when it goes out of scope, however the scope is
// left.
class WipedPassword {
 public:
  explicit WipedPassword(std::string password) : m_value(std::move(password)) {}
  ~WipedPassword() { WipePassword(m_value); }
  WipedPassword(const WipedPassword&) = delete;
  WipedPassword& operator=(const WipedPassword&) = delete;
  const std::string& Value() const { return m_value; }

 private:
  std::string m_value;
};

// The password from `file` (when given), else the environment variable
// `envName`, else a prompt (asked twice when `confirm`). Throws CliError
// when none of them gives one.
std::string ObtainPassword(const std::optional<std::string>& file, const char* envName,
                           const std::string& prompt, bool confirm);

}  // namespace corvid
