// A helper library for hosts written in another language (the Pascal host):
// it answers the library's dialogs and message boxes with idehost's dialog
// responder, armed with idehost's own `expect` lines, on the thread that
// arms it (the host's main thread, where the library shows its dialogs).
//
//   int DialogsExpect(const char* line)   arm `expect CAPTION ACTION...`; 0 if not understood
//   int DialogsAfterCommand()             after each entry point: answers still due are
//                                         reported and dropped; returns their number
//   int DialogsFinish()                   1 when a dialog came unexpected or could not be
//                                         answered as armed, else 0; the responder ends
//
// Every report is printed to standard output, beside the host's own lines.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DialogResponder.h"
#include "ScriptRunner.h"

namespace {

std::unique_ptr<idehost::DialogResponder> g_responder;

void Print(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

idehost::DialogResponder& Responder() {
  if (!g_responder)
    g_responder = std::make_unique<idehost::DialogResponder>(Print);
  return *g_responder;
}

}  // namespace

extern "C" {

__declspec(dllexport) int __cdecl DialogsExpect(const char* line) {
  std::vector<idehost::ScriptCommand> commands;
  std::string error;
  if (!line || !idehost::ParseScript(line, commands, error) || commands.size() != 1 ||
      commands[0].verb != "expect") {
    Print("dialog answers: " + (error.empty() ? std::string("not an expect line") : error));
    return 0;
  }
  Responder().Arm(commands[0].expectation);
  return 1;
}

__declspec(dllexport) int __cdecl DialogsAfterCommand() {
  idehost::DialogResponder& r = Responder();
  r.Poll();
  int unmet = 0;
  for (const idehost::DialogExpectation& e : r.TakeUnmet()) {
    Print("  expected dialog \"" + e.caption + "\" did not appear");
    ++unmet;
  }
  return unmet;
}

__declspec(dllexport) int __cdecl DialogsFinish() {
  bool failed = g_responder && g_responder->Failed();
  g_responder.reset();
  return failed ? 1 : 0;
}

}  // extern "C"
