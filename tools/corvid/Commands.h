// The subcommands of corvid: each declares its options and help, and runs
// against a Context. The groups live in their own files (CmdProject.cpp,
// CmdWork.cpp, CmdStatus.cpp, CmdHistory.cpp, CmdAdmin.cpp).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "Args.h"
#include "Session.h"

namespace corvid {

struct Command {
  const char* name;
  const char* summary;  // one line for the list
  const char* usage;    // "corvid checkin [-m TEXT] [FILE...]"
  const char* details;  // what it does, its options
  std::vector<OptionDefinition> options;
  int (*run)(Context& ctx);
};

std::vector<Command> ProjectCommands();         // create, import, verify
std::vector<Command> WorkCommands();            // add, checkin, checkout, lock, unlock, remove
std::vector<Command> StatusCommands();          // status
std::vector<Command> HistoryCommands();         // log, cat, diff
std::vector<Command> ProjectHistoryCommands();  // show, blame, label, labels
// corvid log without files: the change sets, newest first.
int LogOfSets(Context& ctx, Session& s);
std::vector<Command> AdminCommands();  // users, break-lock, audit

// The whole command line of one run: parses, runs the subcommand and turns
// every failure into one line on `err` and its exit code.
int RunCorvid(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// A file's content, read whole; throws CliError when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// The comment of a check-in: -m, else what the user writes in $VISUAL or
// $EDITOR (lines starting with '#' dropped). Throws CliError when there is
// neither, or the comment is empty.
std::string CommentFromEditor(const std::string& about);

}  // namespace corvid
