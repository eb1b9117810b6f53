// Where passwords come from: a file named by an option (its first line), an
// environment variable, or a prompt on the terminal that does not echo.
// Never from the command line, where other users of the machine see it.
#pragma once

#include <optional>
#include <string>

namespace corvid {

// The first line of `path` (a trailing CR dropped). Throws CliError when the
// file cannot be read or is empty.
std::string ReadPasswordFile(const std::string& path);

// Asks on the terminal without echo; none when there is no terminal.
std::optional<std::string> PromptPassword(const std::string& prompt);

// The password from `file` (when given), else the environment variable
// `envName`, else a prompt (asked twice when `confirm`). Throws CliError
// when none of them gives one.
std::string ObtainPassword(const std::optional<std::string>& file, const char* envName,
                           const std::string& prompt, bool confirm);

}  // namespace corvid
