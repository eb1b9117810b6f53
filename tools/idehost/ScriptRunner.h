// The script mode: one command a line (see IdeDriver::Verbs), '#' for a
// remark, and `expect CAPTION ACTION...` to answer the next dialog that the
// following command shows:
//   expect "Corvid Workstation Professional 2.1" press IDOK
//   expect "Log On" set 1001 "Admin" check 1003 1 press IDOK
//   expect "Check In Files" click 1414 click IDOK press IDCANCEL
// (click: a button that keeps the dialog open, its work waited for;
// toggle LIST ITEM: a double click on an item of a check-list).
// Each expectation holds for the command after it; one that is not met is
// reported and fails the run, and so does a dialog that nobody expected
// (it is closed).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "DialogResponder.h"
#include "IdeDriver.h"

namespace idehost {

struct ScriptCommand {
  int line = 0;
  std::string verb;
  std::vector<std::string> args;
  DialogExpectation expectation;  // for "expect"
  std::string raw;
};

// Words of commands and of expectations may name environment variables as
// %NAME% (expanded when the command runs); IDEHOST_SCRIPT_DIR is the
// script's own folder.
std::string ExpandEnvironment(const std::string& text);

// Checks the whole script before anything runs: a script with a mistake in
// line 20 does not get to run lines 1 to 19.
bool ParseScript(std::string_view text, std::vector<ScriptCommand>& out, std::string& error);

// Splits a line into words; "quoted words" may hold blanks, "" is a quote.
bool SplitWords(std::string_view line, std::vector<std::string>& words, std::string& error);

// Runs a parsed script on `driver`; relative paths are taken from
// `scriptFolder`. Returns the process exit code: 0 when every command ran
// and every dialog was expected and answered, 1 otherwise.
int RunScript(IdeDriver& driver, const std::vector<ScriptCommand>& commands,
              const std::string& scriptFolder, const IdeDriver::Sink& sink);

}  // namespace idehost
