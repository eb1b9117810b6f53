/*
 * Parses a text script into commands and runs them one by one against the driver. ParseScript
 * checks the verbs, argument counts and expected dialogs line by line, so a mistake is reported
 * with its line number before anything runs. RunScript passes "allow" and "expect" to the dialog
 * responder and the other commands to the driver. An "expect" has to stand before the command that
 * raises the dialog, because the responder is asked for unmet expectations after each driver
 * command. Environment variables are expanded only while running.
 */
#include "ScriptRunner.h"

#include <cctype>

namespace idehost {
namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  // The cast is needed because isspace is undefined for negative values, which a plain char above
  // 127 may be. Trimming also takes off the carriage return of a Windows line ending.
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
    --e;
  return std::string(s.substr(b, e - b));
}

// w[0] is the verb and w[1] the caption; answers follow, two words for press and click, three for
// the others. For `expect Save set 10 abc press IDOK`, i goes from 2 to 5 after the set and to 7
// after the press, which ends the loop.
bool ParseExpect(const std::vector<std::string>& w, DialogExpectation& e, std::string& error) {
  if (w.size() < 3) {
    error = "expect needs a caption and at least one answer";
    return false;
  }
  e.caption = w[1];
  size_t i = 2;
  while (i < w.size()) {
    DialogAction a;
    const std::string& what = w[i];
    // The length test is part of the condition, so an answer cut short, such as a lone "press",
    // falls through to the "not an answer" error and never reads past the end.
    if ((what == "press" || what == "click") && i + 1 < w.size()) {
      a.kind = what == "press" ? DialogAction::Press : DialogAction::Click;
      a.id = ButtonId(w[i + 1]);
      if (a.id < 0) {
        error = "'" + w[i + 1] + "' is not a button (IDOK, IDCANCEL, IDYES, IDNO, ... or a number)";
        return false;
      }
      i += 2;
    } else if ((what == "set" || what == "check" || what == "toggle") && i + 2 < w.size()) {
      a.kind = what == "set"     ? DialogAction::SetText
               : what == "check" ? DialogAction::Check
                                 : DialogAction::Toggle;
      a.id = ButtonId(w[i + 1]);
      if (a.id < 0) {
        error = "'" + w[i + 1] + "' is not a control id";
        return false;
      }
      if (a.kind == DialogAction::SetText || a.kind == DialogAction::Toggle) {
        a.text = w[i + 2];
      } else if (w[i + 2] == "0" || w[i + 2] == "1") {
        a.value = w[i + 2] == "1";
      } else {
        error = "check takes 0 or 1";
        return false;
      }
      i += 3;
    } else {
      error = "'" + what +
              "' is not an answer (press BUTTON, click BUTTON, set ID TEXT, check ID 0|1, toggle "
              "LIST ITEM)";
      return false;
    }
    e.actions.push_back(std::move(a));
  }
  // Earlier presses are allowed, but the last action has to be one.
  if (e.actions.empty() || e.actions.back().kind != DialogAction::Press) {
    error = "an expected dialog must be answered with a press at the end";
    return false;
  }
  return true;
}

}  // namespace

// A quote only counts at the start of a word, and inside a quoted word two quotes stand for one:
// `"say ""hi"""` becomes say "hi". A pair of quotes with nothing between gives an empty word,
// which is how a script passes an empty argument. On failure `words` holds what was split so far.
bool SplitWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
      ++i;
    // Only blanks were left, so no empty word is added for them.
    if (i >= line.size())
      break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) {
          error = "a quoted word is not closed";
          return false;
        }
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            word += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        word += line[i++];
      }
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
        word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return true;
}

bool ParseScript(std::string_view text, std::vector<ScriptCommand>& out, std::string& error) {
  out.clear();
  int lineNo = 0;
  size_t pos = 0;
  // With <= an empty text still makes one pass. After a final newline pos equals the size, and the
  // empty last line is skipped; pos then moves past the end and stops the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos)
      end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    if (line.empty() || line[0] == '#')
      continue;
    ScriptCommand c;
    c.line = lineNo;
    c.raw = line;
    std::vector<std::string> w;
    std::string why;
    if (!SplitWords(line, w, why)) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    }
    // Safe to index: the trimmed line is not empty, so SplitWords found at least one word.
    c.verb = w[0];
    if (c.verb == "echo") {  // the rest of the line, as written
      std::string rest = Trim(line.substr(4));
      if (!rest.empty())
        c.args.push_back(rest);
    } else if (c.verb == "allow") {
      if (w.size() != 2) {
        error = "line " + std::to_string(lineNo) + ": usage: allow CAPTION";
        return false;
      }
      c.args.push_back(w[1]);
    } else if (c.verb == "expect") {
      if (!ParseExpect(w, c.expectation, why)) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
      }
      c.expectation.line = lineNo;
    } else {
      const IdeDriver::Verb* v = IdeDriver::FindVerb(c.verb);
      if (!v) {
        error = "line " + std::to_string(lineNo) + ": unknown command '" + c.verb + "'";
        return false;
      }
      // The verb is left out, so the limits in the verb table count arguments only.
      c.args.assign(w.begin() + 1, w.end());
      int n = static_cast<int>(c.args.size());
      if (n < v->minArgs || n > v->maxArgs) {
        error = "line " + std::to_string(lineNo) + ": usage: " + v->usage;
        return false;
      }
    }
    out.push_back(std::move(c));
    if (end == text.size())
      break;
  }
  return true;
}

// Returns the text unchanged when it has no percent sign or when expansion fails. Windows leaves
// the name of an unknown variable in place, percent signs included.
std::string ExpandEnvironment(const std::string& text) {
  if (text.find('%') == std::string::npos)
    return text;
  // The first call only asks for the size, terminator included, which is why one character is cut
  // off at the end.
  DWORD n = ExpandEnvironmentStringsA(text.c_str(), nullptr, 0);
  if (n == 0)
    return text;
  std::string out(n, '\0');
  n = ExpandEnvironmentStringsA(text.c_str(), out.data(), n);
  // A larger result means the value grew between the two calls and did not fit.
  if (n == 0 || n > out.size())
    return text;
  out.resize(n - 1);
  return out;
}

// Returns 0 only when each command succeeded and the dialogs went as expected. An unmet
// expectation marks the run as failed but lets it go on; a command that returns false ends it at
// once.
int RunScript(IdeDriver& driver, const std::vector<ScriptCommand>& commands,
              const std::string& scriptFolder, const IdeDriver::Sink& sink) {
  // Scripts name files below their own folder as %IDEHOST_SCRIPT_DIR%\...
  // where a full path is needed (a file typed into an open dialog).
  SetEnvironmentVariableA("IDEHOST_SCRIPT_DIR", scriptFolder.c_str());
  DialogResponder responder(sink);
  bool failed = false;
  for (const ScriptCommand& c : commands) {
    if (c.verb == "allow") {
      responder.Allow(ExpandEnvironment(c.args[0]));
      continue;
    }
    if (c.verb == "expect") {
      // Works on a copy, since the parsed commands are const, and expands it here because
      // IDEHOST_SCRIPT_DIR has only just been set.
      DialogExpectation e = c.expectation;
      e.caption = ExpandEnvironment(e.caption);
      for (DialogAction& a : e.actions)
        a.text = ExpandEnvironment(a.text);
      responder.Arm(std::move(e));
      continue;
    }
    if (c.verb != "echo")
      sink("> " + c.raw);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
      args.push_back(c.verb == "echo" ? a : ExpandEnvironment(a));
    bool ok = driver.Do(c.verb, args, scriptFolder);
    // Boxes still on screen belong to this command: answer or close them
    // now, before the next command runs.
    responder.Poll();
    // This runs after an echo as well, so an echo between an "expect" and its command would use up
    // the expectation. It also comes before the check of `ok`, so a missing dialog is reported
    // even when the command stops the script.
    for (const DialogExpectation& e : responder.TakeUnmet()) {
      sink("  expected dialog \"" + e.caption + "\" (line " + std::to_string(e.line) +
           ") did not appear");
      failed = true;
    }
    if (!ok) {
      sink("script stopped at line " + std::to_string(c.line));
      return 1;
    }
  }
  // Picks up failures the responder recorded itself, apart from the unmet expectations counted
  // above.
  if (responder.Failed())
    failed = true;
  sink(failed ? "script done, with failures" : "script done");
  return failed ? 1 : 0;
}

}  // namespace idehost
