// Exit codes and the errors that carry them. Every way out of a subcommand
// ends in one of three codes, documented in `corvid --help`:
//   0  done;
//   1  refused: the project said no to a request it understood (a lock held
//      by another user, a wrong password, local changes in the way, a right
//      the user lacks, a check of the project that found problems);
//   2  error: the request could not be carried out (a bad command line, a
//      file or project that cannot be read, a server out of reach, an
//      interrupted run).
#pragma once

#include <stdexcept>
#include <string>

class ScmException;

namespace corvid {

enum ExitCode : int { kExitOk = 0, kExitRefused = 1, kExitError = 2 };

// A failure with its exit code and its one-line message.
class CliError : public std::runtime_error {
 public:
  CliError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
  int Code() const { return m_code; }

 private:
  int m_code;
};

// A wrong command line: the message says what is wrong, the subcommand's
// usage line follows it.
class UsageError : public CliError {
 public:
  explicit UsageError(const std::string& message) : CliError(kExitError, message) {}
};

[[noreturn]] inline void Refuse(const std::string& message) {
  throw CliError(kExitRefused, message);
}
[[noreturn]] inline void Fail(const std::string& message) {
  throw CliError(kExitError, message);
}

// The exit code for an error code of the project library.
int ExitCodeForScmError(int scmErrorCode);

// Takes the exception over (releases it) and returns a CliError with its
// message on one line and its exit code.
CliError FromScmException(ScmException* e);

}  // namespace corvid
