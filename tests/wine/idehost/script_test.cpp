// The script mode against a test library that records its calls: the
// library gets what the IDE would give it, its results and hand-backs are
// printed, and its dialogs are answered as armed or closed, never left open.
#include <gtest/gtest.h>

#include <memory>

#include "../common/ChildProcess.h"
#include "MainWindow.h"
#include "ScriptRunner.h"
#include "test_paths.h"

using namespace idehost;

namespace {

// What one run produced: its exit code and the lines it printed. The code stays -1 until RunText
// sets it: 2 when the script does not parse or the library does not load, otherwise the value
// RunScript returned.
struct Outcome {
  int code = -1;
  std::vector<std::string> lines;

  // Matches part of a line, so a short text can be found inside a longer one. Checks that need an
  // exact line compare the lines themselves.
  bool Has(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos)
        return true;
    return false;
  }
  // Position of the first line holding `text`, or -1.
  int At(const std::string& text) const {
    // Gives the first match, so comparing two positions tells which text was first printed
    // earlier, not how later repeats are ordered.
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos)
        return static_cast<int>(i);
    return -1;
  }
  // Joins the output for failure messages, so a failed check shows the whole run.
  std::string All() const {
    std::string s;
    for (const std::string& l : lines)
      s += l + "\n";
    return s;
  }
};

// Creates the window on first use and shares it among the tests that run scripts. It stays until
// the process ends, so the handle given to each driver remains usable.
HWND MainWindowForTests() {
  static std::unique_ptr<MainWindow> window;
  if (!window) {
    window = std::make_unique<MainWindow>();
    window->Create(GetModuleHandleA(nullptr));
  }
  return window->Handle();
}

// Runs a script in this process with the given library, as idehost would.
Outcome RunText(const std::string& script, const std::string& dll = FixtureDll()) {
  Outcome out;
  auto sink = [&](const std::string& l) { out.lines.push_back(l); };
  std::vector<ScriptCommand> commands;
  std::string error;
  // The whole script is parsed before a driver exists, so a mistake in the last line keeps the
  // library from being loaded at all.
  if (!ParseScript(script, commands, error)) {
    sink("parse error: " + error);
    out.code = 2;
    return out;
  }
  IdeDriver driver(sink);
  driver.SetMainWindow(MainWindowForTests());
  if (!driver.LoadLibrary(dll)) {
    out.code = 2;
    return out;
  }
  // The example folder is the base for relative names, which lets a script say Demo.dpr or
  // MainForm.pas without a path.
  out.code = RunScript(driver, commands, ExampleFolder(), sink);
  return out;
}

const std::string kProject = "project Demo.dpr\n";

TEST(ScriptParse, RefusesMistakesBeforeRunningAnything) {
  struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"testsession\nfrobnicate\n", "line 2: unknown command 'frobnicate'"},
      {"getfile\n", "line 1: usage: getfile N"},
      {"checkin now\n", "line 1: usage: checkin"},
      {"add \"unclosed\n", "line 1: a quoted word is not closed"},
      {"expect\n", "line 1: expect needs a caption"},
      {"expect \"Log On\"\n", "line 1: expect needs a caption and at least one answer"},
      {"expect X press IDMAYBE\n", "'IDMAYBE' is not a button"},
      {"expect X set 1001 \"a\"\n", "must be answered with a press at the end"},
      {"expect X check 1002 2 press IDOK\n", "check takes 0 or 1"},
      {"expect X wiggle 3\n", "'wiggle' is not an answer"},
  };
  // Each case must fail in the parser itself. The expected text is a part of the message, so some
  // cases leave out the line number and check the reason alone.
  for (const auto& c : cases) {
    std::vector<ScriptCommand> commands;
    std::string error;
    EXPECT_FALSE(ParseScript(c.script, commands, error)) << c.script;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.script << " -> " << error;
  }
}

TEST(ScriptParse, ReadsWordsQuotesRemarksAndAnswers) {
  std::vector<ScriptCommand> commands;
  std::string error;
  ASSERT_TRUE(
      ParseScript("# remark\r\n\r\n  add \"My Units\\A B.pas\"  \r\necho  two  words \r\n"
                  "expect \"Say \"\"hi\"\"\" set 1001 \"x y\" check 0x3EA 1 press IDYES\n",
                  commands, error))
      << error;
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].line, 3);
  EXPECT_EQ(commands[0].args, std::vector<std::string>{"My Units\\A B.pas"});
  // The rest of an echo line becomes a single argument: the two spaces between the words are kept
  // and the one at the end is dropped.
  EXPECT_EQ(commands[1].args, std::vector<std::string>{"two  words"});
  const DialogExpectation& e = commands[2].expectation;
  // Inside a quoted word, two quotes in a row stand for one.
  EXPECT_EQ(e.caption, "Say \"hi\"");
  ASSERT_EQ(e.actions.size(), 3u);
  EXPECT_EQ(e.actions[0].kind, DialogAction::SetText);
  EXPECT_EQ(e.actions[0].text, "x y");
  // Control numbers may be written in hexadecimal: 0x3EA is 3 * 256 + 14 * 16 + 10 = 1002.
  EXPECT_EQ(e.actions[1].id, 1002);
  EXPECT_EQ(e.actions[1].value, 1);
  EXPECT_EQ(e.actions[2].id, IDYES);
}

TEST(ScriptRun, LibrarySeesTheProjectsFilesInOrder) {
  Outcome o = RunText(kProject + "checkin\ncheckout\ngetfiles\n");
  EXPECT_EQ(o.code, 0) << o.All();
  std::string folder = ExampleFolder();
  const char* expected[] = {"Demo.dpr",
                            "MainForm.pas",
                            "AboutBox.pas",
                            "Data\\Catalogue.pas",
                            "Forms\\BookEdit.pas",
                            "Common\\TextTools.pas",
                            "MainForm.dfm",
                            "AboutBox.dfm",
                            "Data\\Catalogue.dfm",
                            "Forms\\BookEdit.dfm"};
  // The names are expected on consecutive lines from here on, so a line printed between two
  // hand-backs would fail the comparison below, as would a change of order.
  int first = o.At("handed back: ");
  ASSERT_GE(first, 0) << o.All();
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(o.lines[first + i], "  handed back: " + folder + "\\" + expected[i]) << o.All();
  EXPECT_TRUE(o.Has("CDelCheckIn done"));
  EXPECT_TRUE(o.Has("CDelCheckOut -> 604")) << o.All();
  // This text is a record made by the test library during the check-out, read back through
  // getfiles.
  EXPECT_TRUE(o.Has("\"out of range: empty empty\"")) << o.All();
  EXPECT_TRUE(o.Has("program Demo: " + folder + "\\Demo.dpr, 6 units, 4 forms")) << o.All();
}

// Every handed-back file of the project is read again from disk, as the IDE
// reloads a file whose state changed; a name that is no file of the project
// says so.
TEST(ScriptMode, HandedBackFilesAreReloaded) {
  Outcome o = RunText(kProject + "checkin\n");
  EXPECT_EQ(o.code, 0) << o.All();
  std::string folder = ExampleFolder();
  // Samples a unit, a form and a file in a subfolder instead of the whole list.
  for (const char* f : {"MainForm.pas", "Data\\Catalogue.dfm", "Common\\TextTools.pas"}) {
    std::string path = folder + "\\" + f;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
    // The expected state is read from disk at test time, so the test holds whether the example
    // files are writable or read-only. The low half of the size is enough for files below 4 GB.
    std::string state =
        std::to_string(data.nFileSizeLow) + " bytes, " +
        ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? "read-only" : "writable");
    EXPECT_TRUE(o.Has("  reloaded " + path + ": " + state)) << o.All();
  }
  // The reloads follow the list of names handed back.
  EXPECT_GT(o.At("reloaded "), o.At("handed back: ")) << o.All();
}

TEST(ScriptRun, EventsCarryTheirFileAndResults) {
  std::string folder = ExampleFolder();
  // A plain open passes 1 to the library and open 0 passes 0. The path that climbs through ..\Demo
  // must reach the library in its resolved form, which the AboutBox record below checks.
  Outcome o = RunText(
      kProject +
      "opened\nopen\nopen 0\nfileopening MainForm.pas\nfileopened Forms\\BookEdit.pas\n"
      "fileclosing ..\\Demo\\AboutBox.pas\nremove Data\\Catalogue.pas\nclosing\nclose\nchange\n"
      "opening\ngetfiles\n");
  EXPECT_EQ(o.code, 0) << o.All();
  const std::string records[] = {
      "CDelDadorerOpened " + folder + "\\Demo.dpr parent=top-level",
      "CDelOpenDadorer 1 " + folder + "\\Demo.dpr",
      "CDelOpenDadorer 0 " + folder + "\\Demo.dpr",
      "CDelFileOpening " + folder + "\\MainForm.pas",
      "CDelFileOpened " + folder + "\\Forms\\BookEdit.pas",
      "CDelFileClosing " + folder + "\\AboutBox.pas",
      // the IDE has dropped the unit and its form before it tells the library
      "CDelRemovedFromDadorer " + folder + "\\Data\\Catalogue.pas units=5 forms=3",
      "CDelDadorerClosing",
      "CDelCloseDadorer",
      "CDelDadorerChange",
      "CDelDadorerOpening",
  };
  // Each of these events leaves exactly one record in the test library, so record i + 1 belongs to
  // expected entry i. An extra or missing call would shift the numbers after it.
  for (size_t i = 0; i < std::size(records); ++i)
    EXPECT_TRUE(o.Has("GetFile(" + std::to_string(i + 1) + ") -> \"" + records[i] + "\""))
        << records[i] << "\n"
        << o.All();
  // The -1 from the library is reported as a veto, but the script goes on with the close command
  // that follows; the CDelCloseDadorer record shows it.
  EXPECT_TRUE(o.Has("CDelDadorerClosing -> -1 (close vetoed)"));
  EXPECT_TRUE(o.Has("handed back: " + folder + "\\Demo.dpr"));
}

TEST(ScriptRun, AfterShutDownOnlyTheSessionTestAndGetFileAreCalled) {
  // By the time of the getfile commands the library holds one record, for the shut-down, so 0 and
  // 99 are both out of range. The refused check-in does not fail the run: the code is still 0.
  Outcome o =
      RunText("testsession\nshutdown\ntestsession\ncheckin\ngettest\ngetfile 0\ngetfile 99\n");
  EXPECT_EQ(o.code, 0) << o.All();
  int one = o.At("CDelTestExistenceOfSession -> 1");
  int zero = o.At("CDelTestExistenceOfSession -> 0");
  // Both answers must be present and in this order; a missing one gives -1 and fails the check.
  EXPECT_TRUE(one >= 0 && zero > one) << o.All();
  EXPECT_TRUE(o.Has("refused: the library has been shut down"));
  EXPECT_FALSE(o.Has("CDelCheckIn done"));
  EXPECT_TRUE(o.Has("GetFileTest -> \"Fixture String\""));
  EXPECT_TRUE(o.Has("GetFile(0) -> \"\""));
  EXPECT_TRUE(o.Has("GetFile(99) -> \"\""));
}

TEST(ScriptRun, TraceShowsTheHostOperationsTheLibraryCalls) {
  Outcome o =
      RunText(kProject + "trace on\nfileopened Unit9.pas\ntrace off\nfileclosing Unit9.pas\n");
  EXPECT_EQ(o.code, 0) << o.All();
  EXPECT_TRUE(o.Has("host: EventFileName() -> \"" + ExampleFolder() + "\\Unit9.pas\"")) << o.All();
  int traced = 0;
  for (const std::string& l : o.lines)
    traced += l.find("host: ") != std::string::npos;
  EXPECT_EQ(traced, 1) << "only the call made while tracing is shown\n" << o.All();
}

TEST(ScriptRun, ACarelessHostCanBePlayedForTheLibrary) {
  Outcome o = RunText(kProject +
                      "host nulls on\nfileopened MainForm.pas\ncheckin\nhost nulls off\n"
                      "host extra 2\ncheckout\nhost extra 0\ncheckout\ngetfiles\n");
  EXPECT_EQ(o.code, 0) << o.All();
  // The test library writes (null) when it receives a null pointer, so this proves that a null was
  // passed and not an empty text.
  EXPECT_TRUE(o.Has("\"CDelFileOpened (null)\"")) << o.All();
  int handed = 0;
  for (const std::string& l : o.lines)
    handed += l == "  handed back: ";
  EXPECT_EQ(handed, 10) << "null names handed back arrive as empty texts\n" << o.All();
  // Two extra entries raise both counts, so the result is (6 + 2) * 100 + (4 + 2) = 806. Setting
  // the extra back to 0 gives 604 again.
  EXPECT_TRUE(o.Has("CDelCheckOut -> 806")) << o.All();
  EXPECT_TRUE(o.Has("CDelCheckOut -> 604")) << o.All();
  EXPECT_FALSE(o.Has("BAD")) << o.All();

  // The word "many" passes the parser and is refused when the command runs, so the code is 1, not
  // the 2 of a script that does not parse.
  Outcome bad = RunText("host extra many\ntestsession\n");
  EXPECT_EQ(bad.code, 1);
  EXPECT_TRUE(bad.Has("error: host nulls on|off, or host extra N")) << bad.All();
}

TEST(ScriptDialogs, ArmedAnswersAreGivenAndReported) {
  // An answer has to be armed before the command that opens the dialog, because the library's call
  // does not return until its dialog is closed. The asterisk stands for any caption.
  Outcome o = RunText(kProject +
                      "expect Fixture press IDOK\nadd Extra.pas\n"
                      "expect \"Fixture question\" press IDNO\ncreate\n"
                      "expect * press IDYES\ncreate\ngetfiles\n");
  EXPECT_EQ(o.code, 0) << o.All();
  std::string extra = ExampleFolder() + "\\Extra.pas";
  // The line break in the message is printed as a backslash and an n, which keeps each dialog
  // report on one line.
  EXPECT_TRUE(o.Has("dialog \"Fixture\": \"added: " + extra + "\\nsecond line\"")) << o.All();
  EXPECT_TRUE(o.Has("  press IDOK"));
  EXPECT_TRUE(o.Has("\"CDelAddToDadorer " + extra + " units=7\""))
      << o.All();  // listed before the event
  // Button numbers as Windows defines them: 7 is No and 6 is Yes.
  EXPECT_TRUE(o.Has("\"CDelCreateDadorer answer=7\"")) << o.All();
  EXPECT_TRUE(o.Has("\"CDelCreateDadorer answer=6\"")) << o.All();
  EXPECT_TRUE(o.Has("script done"));
}

TEST(ScriptDialogs, TextsChecksAndAFailedCheckInTheSameDialog) {
  // Three answers for two windows. The first presses OK on an empty edit, which brings up the
  // warning; the second answers that; the third fills in the dialog that stayed open and confirms
  // it.
  Outcome o = RunText(
      "expect \"Fixture Dialog\" press IDOK\n"
      "expect Fixture press IDOK\n"
      "expect \"Fixture Dialog\" set 1001 \"Corvid Demo\" check 1002 1 press IDOK\n"
      "select\ngetfiles\n");
  EXPECT_EQ(o.code, 0) << o.All();
  EXPECT_TRUE(o.Has("dialog \"Fixture\": \"A name is needed\"")) << o.All();
  EXPECT_TRUE(o.Has("dialog \"Fixture Dialog\" again")) << o.All();
  EXPECT_TRUE(o.Has("\"form: text=Corvid Demo check=1\"")) << o.All();
  // The form ends with IDOK, which is 1.
  EXPECT_TRUE(o.Has("\"CDelSelectSubproject -> 1\"")) << o.All();
}

TEST(ScriptDialogs, SurprisesAndMissedDialogsFailTheRunButNeverHangIt) {
  // Each case names the line that reports the trouble and a second line that must also appear. For
  // most of them that is the result of a later command, proof that the run went on after the
  // dialog was dealt with.
  struct {
    const char* what;
    const char* script;
    const char* shows;
    const char* alsoRan;
  } cases[] = {
      {"nobody expected it", "add X.pas\ntestsession\n", "not expected: closed",
       "CDelTestExistenceOfSession -> 1"},
      {"another caption was expected", "expect Other press IDOK\nadd X.pas\n",
       "not the expected \"Other\": closed", "expected dialog \"Other\" (line 1) did not appear"},
      {"expected, never shown", "expect Fixture press IDOK\ntestsession\ngettest\n",
       "expected dialog \"Fixture\" (line 1) did not appear", "GetFileTest -> \"Fixture String\""},
      {"the button is not there", "expect Fixture press 4242\nadd X.pas\ntestsession\n",
       "no control 4242 in this dialog: closed", "CDelTestExistenceOfSession -> 1"},
  };
  for (const auto& c : cases) {
    Outcome o = RunText(c.script);
    // A dialog that goes wrong gives code 1 and a final verdict line, which keeps it apart from
    // the 2 for a script or library that could not be used at all.
    EXPECT_EQ(o.code, 1) << c.what << "\n" << o.All();
    EXPECT_TRUE(o.Has(c.shows)) << c.what << "\n" << o.All();
    EXPECT_TRUE(o.Has(c.alsoRan)) << c.what << "\n" << o.All();
    EXPECT_TRUE(o.Has("script done, with failures")) << c.what;
  }
}

TEST(ScriptDialogs, ADialogThatIgnoresItsButtonsIsForcedShut) {
  // The host goes through three steps here: the armed OK has no effect, then a cancel has none
  // either, and at last the dialog is ended from outside.
  Outcome o = RunText("expect Stubborn press IDOK\ncorvid\ngetfile 1\n");
  EXPECT_EQ(o.code, 1) << o.All();
  EXPECT_TRUE(o.Has("dialog \"Stubborn\" is still open: cancelled")) << o.All();
  EXPECT_TRUE(o.Has("dialog \"Stubborn\" is still open: ended")) << o.All();
  // The library's call returned with 2, the value of IDCANCEL, so the library sees a forced end as
  // a cancelled dialog.
  EXPECT_TRUE(o.Has("GetFile(1) -> \"CDelCorvid -> 2\"")) << o.All();
}

TEST(ScriptLoad, AHardErrorStopsTheScript) {
  // The script parses and the library loads, so the code is 1. Unlike a missed dialog, a project
  // that cannot be read stops the run, and the testsession after it leaves no output.
  Outcome o = RunText("project NoSuch.dpr\ntestsession\n");
  EXPECT_EQ(o.code, 1);
  EXPECT_TRUE(o.Has("error: cannot read the project file")) << o.All();
  EXPECT_TRUE(o.Has("script stopped at line 1"));
  EXPECT_FALSE(o.Has("CDelTestExistenceOfSession"));
}

TEST(ScriptLoad, ALibraryWithoutAllTwentyEntryPointsIsRefused) {
  // This library lacks two of the entry points. Both must be named in the same message, so the
  // check may not stop at the first one it misses.
  Outcome o = RunText("testsession\n", PartialFixtureDll());
  EXPECT_EQ(o.code, 2);
  EXPECT_TRUE(o.Has("does not export CDelCorvid, GetFileTest")) << o.All();
  Outcome missing = RunText("testsession\n", TestFolder() + "\\NoSuchLibrary.dll");
  EXPECT_EQ(missing.code, 2);
  EXPECT_TRUE(missing.Has("cannot load")) << missing.All();
}

TEST(ScriptLoad, UnloadAndLoadAgainStartsTheLibraryAfresh) {
  std::string script =
      "shutdown\ntestsession\nunload\ntestsession\nload \"" + FixtureDll() + "\"\ntestsession\n";
  // Ends at the testsession after unload, so the load in the same script is not reached. The
  // second script leaves that command out to get as far as the new load.
  Outcome o = RunText(script);
  EXPECT_EQ(o.code, 1) << o.All();  // the call without a library stops the run
  EXPECT_TRUE(o.Has("error: no library loaded"));
  Outcome again =
      RunText("shutdown\nunload\nload \"" + FixtureDll() + "\"\ntestsession\ncheckin\n");
  EXPECT_EQ(again.code, 0) << again.All();
  // A fresh load has to reset two things: the library's own session flag, seen here, and the
  // driver's note that the library was shut down, which would otherwise refuse the check-in.
  EXPECT_TRUE(again.Has("CDelTestExistenceOfSession -> 1")) << again.All();
  EXPECT_TRUE(again.Has("CDelCheckIn done"));
}

// idehost.exe itself, as the demo and a developer run it.
struct Process {
  // This value remains when the pipe or the process could not be created, so it does not pass for
  // one of the exit codes the tests expect.
  DWORD code = 0xFFFFFFFF;
  std::string out;
  bool timedOut = false;
};

Process RunIdehost(const std::string& args, DWORD timeoutMs = 60000) {
  Process p;
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0))
    return p;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::string cmd = "\"" + WinPath(IDEHOST_EXE) + "\" " + args;
  winetest::ChildProcess program;
  if (!program.Start(cmd, writeEnd, writeEnd, 0)) {
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    return p;
  }
  CloseHandle(writeEnd);
  DWORD start = GetTickCount();
  for (;;) {
    DWORD avail = 0;
    while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
      char buf[4096];
      DWORD got = 0;
      if (!ReadFile(readEnd, buf, avail < sizeof buf ? avail : sizeof buf, &got, nullptr) ||
          got == 0)
        break;
      p.out.append(buf, got);
    }
    if (program.WaitForExit(50)) {
      DWORD avail2 = 0;
      if (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail2, nullptr) && avail2 > 0)
        continue;
      break;
    }
    if (GetTickCount() - start > timeoutMs) {
      p.timedOut = true;
      break;
    }
  }
  // The scripts' folder is removed once nothing of the run holds it.
  std::string left = p.timedOut ? program.Terminate(99, 30000) : program.WaitForAllEnded(30000);
  if (!left.empty())
    p.out += "\nstill running: " + left;
  p.code = program.ExitCode();
  CloseHandle(readEnd);
  return p;
}

TEST(IdehostProgram, RunsAScriptFileAndExitsWithItsVerdict) {
  std::string dir = FreshTempFolder("program");
  WriteTextFile(dir + "\\good.script",
                "# runs against the test library\nproject \"" + ExampleProject() +
                    "\"\ncheckout\nexpect Fixture press IDOK\nadd Extra.pas\n");
  // The first line is valid and the second is not. If testsession left any output, the program
  // would have begun to run a script it should refuse as a whole.
  WriteTextFile(dir + "\\bad.script", "testsession\nexpect Fixture press IDUNKNOWN\n");
  Process good = RunIdehost("--script \"" + dir + "\\good.script\" --dll \"" + FixtureDll() + "\"");
  ASSERT_FALSE(good.timedOut);
  EXPECT_EQ(good.code, 0u) << good.out;
  EXPECT_NE(good.out.find("CDelCheckOut -> 604"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("script done"), std::string::npos) << good.out;

  Process bad = RunIdehost("--script \"" + dir + "\\bad.script\" --dll \"" + FixtureDll() + "\"");
  EXPECT_EQ(bad.code, 2u) << bad.out;
  EXPECT_NE(bad.out.find("line 2: 'IDUNKNOWN' is not a button"), std::string::npos) << bad.out;
  EXPECT_EQ(bad.out.find("CDelTestExistenceOfSession"), std::string::npos) << bad.out;

  // An unknown option ends with the usage text and the same code 2 as a script that does not
  // parse.
  Process usage = RunIdehost("--bogus");
  EXPECT_EQ(usage.code, 2u);
  EXPECT_NE(usage.out.find("usage: idehost"), std::string::npos) << usage.out;
}

#ifdef ZEZIROVO_DLL
// The real library, loaded the expert's way, on the example project. The
// launcher is left out: whether a workstation is registered in the shared
// test prefix is other tests' business (the demo shows it in its own prefix).
TEST(IdehostProgram, FoundationEntryPointsOfZezirovo) {
  std::string dir = FreshTempFolder("zezirovo");
  WriteTextFile(dir + "\\real.script",
                "testsession\ngettest\nproject \"" + ExampleProject() +
                    "\"\nopening\nchange\nfileopening MainForm.pas\nfileopened MainForm.pas\n"
                    "fileclosing MainForm.pas\nadd Common\\Statistics.pas\nadd Unit2.pas\n"
                    "host nulls on\nfileopened MainForm.pas\nadd Unit3.pas\nhost nulls off\n"
                    "getfile 0\ngetfile 1\nclose\nshutdown\ntestsession\ngetfile 1\ngettest\n");
  // Allows two minutes, twice the default.
  Process p = RunIdehost(
      "--script \"" + dir + "\\real.script\" --dll \"" + WinPath(ZEZIROVO_DLL) + "\"", 120000);
  ASSERT_FALSE(p.timedOut) << p.out;
  // Any dialog (the first add, or an add with no project open) fails the run.
  EXPECT_EQ(p.code, 0u) << p.out;
  EXPECT_NE(p.out.find("GetFileTest -> \"Test String\""), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("GetFile(0) -> \"\""), std::string::npos) << p.out;
  EXPECT_EQ(p.out.find("dialog \""), std::string::npos) << p.out;
  // These are the first places where each answer appears, so the comparison shows that the session
  // was present before the shut-down and gone after it.
  size_t one = p.out.find("CDelTestExistenceOfSession -> 1");
  size_t zero = p.out.find("CDelTestExistenceOfSession -> 0");
  EXPECT_TRUE(one != std::string::npos && zero != std::string::npos && one < zero) << p.out;
  // Searches from the end to find the last answer. The earlier check that this text occurs is
  // needed too, because npos would also be greater than zero.
  size_t after = p.out.rfind("GetFileTest -> \"Test String\"");
  EXPECT_GT(after, zero) << "GetFileTest answers after the shut-down too\n" << p.out;
}
#endif

}  // namespace
