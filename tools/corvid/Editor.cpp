// A check-in comment written in the user's editor, as git and svn ask for one.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Commands.h"
#include "Errors.h"
#include "Output.h"

namespace corvid {

namespace {

// The file name quoted for the shell that std::system starts.
std::string ShellQuote(const std::string& s) {
#ifdef _WIN32
  return "\"" + s + "\"";
#else
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
#endif
}

}  // namespace

std::string CommentFromEditor(const std::string& about) {
  const char* editor = std::getenv("VISUAL");
  if (!editor || !*editor)
    editor = std::getenv("EDITOR");
  if (!editor || !*editor)
    throw UsageError("give the comment with -m TEXT (or set EDITOR to write it in an editor)");
  std::error_code ec;
  fs::path file = fs::temp_directory_path(ec) /
                  ("corvid-comment-" + std::to_string(NowUnix()) + "-" +
                   std::to_string(reinterpret_cast<std::uintptr_t>(&ec) & 0xffffff) + ".txt");
  {
    std::ofstream o(file, std::ios::binary);
    o << "\n# The comment for " << about
      << ". Lines starting with '#' are dropped; an empty comment stops the check-in.\n";
    if (!o)
      Fail("cannot write the comment file " + file.string());
  }
  // The editor variable is the user's own command, run as git runs it.
  std::string command = std::string(editor) + " " + ShellQuote(file.string());
  int rc = std::system(command.c_str());
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      if (!line.empty() && line[0] == '#')
        continue;
      text += line + "\n";
    }
  }
  fs::remove(file, ec);
  if (rc != 0)
    Fail(std::string("the editor (") + editor + ") failed; nothing was checked in");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  std::size_t start = text.find_first_not_of("\n ");
  text = start == std::string::npos ? std::string() : text.substr(start);
  if (text.empty())
    Refuse("the comment is empty; nothing was checked in");
  return text;
}

}  // namespace corvid
