// The dispatcher: global options, help, and the one place where failures
// become a message and an exit code.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "Commands.h"
#include "Console.h"
#include "Errors.h"
#include "Interrupt.h"
#include "Output.h"
#include "SystemText.h"
#include "remote/Wire.h"
#include "store/LocalRepository.h"

namespace corvid {

namespace {

const std::vector<OptionDefinition>& GlobalOptions() {
  static const std::vector<OptionDefinition> g = {
      {"project", 'p', true, false},  {"server", 0, true, false},
      {"user", 'u', true, false},     {"password-file", 0, true, false},
      {"json", 0, false, false},      {"help", 'h', false, false},
      {"safe-folder", 0, true, true}, {"allow-folder", 0, true, true},
      {"trust", 0, true, false},      {"allow-unauthenticated", 0, false, false},
  };
  return g;
}

const char* kExitCodes =
    "Exit codes:\n"
    "  0  done\n"
    "  1  refused: a lock held by another user, a wrong password, local changes in the way,\n"
    "     a right the user lacks, a check that found problems\n"
    "  2  error: a wrong command line, a file or project that cannot be read or is damaged,\n"
    "     a server out of reach, an interrupted run (Ctrl-C keeps all of a run or none)\n";

const char* kProjectOptions =
    "Project options (before or after the subcommand):\n"
    "  -p, --project FILE     the local project file (CORVID_PROJECT; default: the one\n"
    "                         the .corvid in this folder or the nearest folder above names)\n"
    "  --server HOST:PORT     a project on a Corvid server (CORVID_SERVER); --project\n"
    "                         then names the project on the server\n"
    "  -u, --user NAME        the user to log on as (CORVID_USER, else the login name)\n"
    "  --password-file FILE   the password on the file's first line; else CORVID_PASSWORD;\n"
    "                         else a prompt on the terminal. Never on the command line.\n"
    "  --trust FINGERPRINT    the server's signing key (as corvid-server admin show-key\n"
    "                         prints it): trusted on first contact, or accepted in place\n"
    "                         of a key that changed; any other key is refused\n"
    "  --allow-unauthenticated  use a server of protocol version 2 (no signing key)\n"
    "  --json                 machine-readable output (status, log, show, blame, labels,\n"
    "                         users, audit)\n"
    "  --safe-folder DIR      follow a .corvid or project file in DIR (or below) that\n"
    "                         another user owns (CORVID_SAFE_FOLDERS, a list; * for all)\n"
    "  --allow-folder DIR     let this run write working files in DIR (or below), outside\n"
    "                         the project's working folder; kept for later runs\n";

std::vector<Command> AllCommands() {
  std::vector<Command> all;
  for (auto group : {ProjectCommands, StatusCommands, WorkCommands, HistoryCommands,
                     ProjectHistoryCommands, AdminCommands})
    for (Command& c : group())
      all.push_back(std::move(c));
  // The order of the list in --help: the daily ones first.
  static const char* order[] = {"create",   "import", "status",     "add",    "checkin",
                                "checkout", "lock",   "unlock",     "remove", "log",
                                "show",     "diff",   "cat",        "blame",  "label",
                                "labels",   "users",  "break-lock", "audit",  "verify"};
  auto rank = [](const Command& c) {
    for (std::size_t i = 0; i < std::size(order); ++i)
      if (std::string(order[i]) == c.name)
        return i;
    return std::size(order);
  };
  std::stable_sort(all.begin(), all.end(),
                   [&](const Command& a, const Command& b) { return rank(a) < rank(b); });
  return all;
}

void PrintOverview(std::ostream& out, const std::vector<Command>& all) {
  out << "usage: corvid [project options] COMMAND [options] [arguments]\n\n"
         "The command line for Corvid projects, local or on a server.\n\nCommands:\n";
  for (const Command& c : all) {
    std::string name = c.name;
    out << "  " << name << std::string(name.size() < 12 ? 12 - name.size() : 1, ' ') << c.summary
        << "\n";
  }
  out << "\n"
      << kProjectOptions << "\n"
      << kExitCodes
      << "\n'corvid help COMMAND' or 'corvid COMMAND --help' tells more of each command;\n"
         "'corvid --version' tells the version.\n";
  // The same guide as the IDE's Help and the workstation's.
  out << "The user guide, \"Corvid for Delphi\", is zezirovo.chm beside corvid.exe in the\n"
         "Windows release; its page \"The corvid command line\" is about this program.\n";
}

void PrintCommandHelp(std::ostream& out, const Command& c) {
  out << "usage: " << c.usage << "\n\n"
      << c.summary << ".\n\n"
      << c.details << "\n"
      << kProjectOptions << "\n"
      << kExitCodes;
}

void PrintVersion(std::ostream& out) {
  out << "corvid " CORVID_VERSION " (project file format " << dadorer::kSchemaVersion
      << ", server protocol " << dadorer::remote::kProtocolVersion << ")\n";
}

}  // namespace

int RunCorvid(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  // The command line's texts (its words, paths and output) are UTF-8 on
  // every system.
  UseUtf8Texts();
  const std::vector<Command> all = AllCommands();
  // The subcommand is the first word that is not a project option or its value.
  std::string name;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--")
      break;
    if (w.size() > 1 && w[0] == '-') {
      std::string opt = w.rfind("--", 0) == 0 ? w.substr(2) : std::string();
      bool inlineValue = opt.find('=') != std::string::npos;
      for (const OptionDefinition& s : GlobalOptions())
        if (s.takesValue && !inlineValue &&
            (opt == s.name || (w.size() == 2 && s.shortName == w[1])))
          ++i;
      continue;
    }
    name = w;
    break;
  }
  auto find = [&](const std::string& n) -> const Command* {
    for (const Command& c : all)
      if (n == c.name)
        return &c;
    return nullptr;
  };
  const Command* cmd = find(name);
  if (name.empty() && std::find(words.begin(), words.end(), "--version") != words.end()) {
    PrintVersion(out);
    return kExitOk;
  }
  if (name == "help") {
    // "corvid help COMMAND" is "corvid COMMAND --help".
    auto at = std::find(words.begin(), words.end(), "help");
    auto topic = std::find_if(at + 1, words.end(),
                              [](const std::string& w) { return w.empty() || w[0] != '-'; });
    if (topic != words.end()) {
      const Command* c = find(*topic);
      if (!c) {
        err << "corvid: no command named '" << *topic << "' (corvid --help lists them)\n";
        return kExitError;
      }
      PrintCommandHelp(out, *c);
      return kExitOk;
    }
  }
  if (name.empty() || name == "help") {
    PrintOverview(out, all);
    return name.empty() && std::find(words.begin(), words.end(), "--help") == words.end() &&
                   std::find(words.begin(), words.end(), "-h") == words.end()
               ? kExitError
               : kExitOk;
  }
  if (!cmd) {
    err << "corvid: no command named '" << name << "' (corvid --help lists them)\n";
    return kExitError;
  }

  std::vector<OptionDefinition> definitions = GlobalOptions();
  definitions.insert(definitions.end(), cmd->options.begin(), cmd->options.end());
  Context ctx{Args(), out, err};
  try {
    ctx.args.Parse(words, definitions);
  } catch (const UsageError& e) {
    err << "corvid " << cmd->name << ": " << Printable(e.what(), true) << "\nusage: " << cmd->usage
        << "\n";
    return kExitError;
  }
  if (ctx.args.Has("help")) {
    PrintCommandHelp(out, *cmd);
    return kExitOk;
  }
  // A revision's bytes and a diff of files' lines pass as they are; JSON
  // is UTF-8 wherever it goes.
  const std::string_view command = cmd->name;
  SetOutputKind(ctx.Json()                              ? OutputKind::Json
                : command == "cat" || command == "diff" ? OutputKind::Bytes
                                                        : OutputKind::Text);
  InstallInterruptHandler();
  try {
    try {
      int rc = cmd->run(ctx);
      out.flush();
      return rc;
    } catch (ScmException* e) {
      throw FromScmException(e);
    }
  } catch (const UsageError& e) {
    err << "corvid " << cmd->name << ": " << Printable(e.what(), true) << "\nusage: " << cmd->usage
        << "\n";
    return e.Code();
  } catch (const CliError& e) {
    out.flush();
    err << "corvid " << cmd->name << ": " << Printable(e.what(), true) << "\n";
    return e.Code();
  } catch (const std::bad_alloc&) {
    err << "corvid " << cmd->name << ": out of memory\n";
    return kExitError;
  } catch (const std::exception& e) {
    err << "corvid " << cmd->name << ": " << Printable(e.what(), true) << "\n";
    return kExitError;
  }
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in)
    Fail("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad())
    Fail("cannot read " + path);
  return ss.str();
}

}  // namespace corvid
