// corvid's Windows build on a local project: Windows paths (drive letters,
// backslashes), read-only working files, the exit codes of corvid.exe.
#include <windows.h>

#include <direct.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sqlite3.h>

#include "Commands.h"
#include "MiniJson.h"
#include "WindowsServer.h"
#include "dadorer/Dadorer.h"
#include "dadorer/ScmTesting.h"
#include "../common/ChildProcess.h"
#include "../common/ServerProcess.h"
#include "../common/TempFolders.h"
#include "../common/WinePath.h"

namespace fs = std::filesystem;
using clitest::Json;
using clitest::ParseJson;

namespace {

// Drives corvid mostly inside the test process: Run hands an argument list to corvid::RunCorvid
// and returns the exit code and both output streams as a Result, and RunJson parses what a
// successful command printed. Each test starts in a fresh folder with two source files, made the
// current one so that relative paths resolve there. User and password travel through environment
// variables, which programs started by the tests inherit. The exit code test and the README
// sessions run the real corvid.exe instead, the sessions through a generated batch file.
struct Result {
  int rc;
  std::string out, err;
};

// Binary mode keeps the \r\n line ends that the tests compare. A missing file reads as an empty
// string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the whole file and closes it within the statement. A failed write goes unreported, so a
// read-only file simply keeps its old text.
void Spit(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// In the Microsoft runtime an empty value removes the variable, which is how SetUp clears settings
// left over from the surrounding shell.
void SetEnv(const char* name, const std::string& value) {
  _putenv_s(name, value.c_str());
}

class CliWine : public ::testing::Test {
 protected:
  void SetUp() override {
    dadorer::testing::SetPasswordHashIterations(1000);
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    root_ = fs::path(tmp) / ("corvid-cli-wine-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(root_);
    work_ = root_ / "Work";
    fs::create_directories(work_ / "Forms");
    Spit(work_ / "Demo.dpr", "program Demo;\r\nbegin\r\nend.\r\n");
    Spit(work_ / "Forms" / "Main.pas", "unit Main;\r\ninterface\r\nimplementation\r\nend.\r\n");
    SetEnv("CORVID_USER", "alice");
    SetEnv("CORVID_PASSWORD", "alice-pw");
    // Each run logs on with the password it is given: the refusals of a
    // wrong one are among what these cases show.
    SetEnv("CORVID_KEEP_LOGON", "0");
    SetEnv("CORVID_PROJECT", "");
    SetEnv("CORVID_SERVER", "");
    SetEnv("EDITOR", "");
    SetEnv("VISUAL", "");
    ASSERT_EQ(_chdir(work_.string().c_str()), 0);
  }
  void TearDown() override {
    _chdir(root_.parent_path().string().c_str());
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(root_, ec))
      fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
    // What a case leaves behind makes the next case's SetUp fail: say here
    // which case it was.
    EXPECT_FALSE(ec) << "cannot remove " << root_.string() << ": " << ec.message();
  }
  Result Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int rc = corvid::RunCorvid(args, out, err);
    return {rc, out.str(), err.str()};
  }
  Json RunJson(const std::vector<std::string>& args) {
    Result r = Run(args);
    EXPECT_EQ(r.rc, 0) << r.err;
    return ParseJson(r.out);
  }
  fs::path root_, work_;
};

// One long story in which each step builds on the state left by the one before, hence the ASSERTs
// on the commands that later steps depend on.
TEST_F(CliWine, ADayWithALocalProject) {
  Result r = Run({"create", "Demo"});
  ASSERT_EQ(r.rc, 0) << r.err;
  ASSERT_TRUE(fs::exists(root_ / "Demo.cvp"));
  ASSERT_EQ(Run({"import"}).rc, 0);
  Json st = RunJson({"status", "--json", "--all"});
  ASSERT_EQ(st["files"].size(), 2u);
  bool sawMain = false;
  for (const Json& f : st["files"].a)
    if (f["name"].s == "Main.pas") {
      sawMain = true;
      // Characters 1 and 2 of a full Windows path, as in C:\Work, are the colon and the backslash
      // after the drive letter.
      EXPECT_EQ(f["path"].s.substr(1, 2), ":\\") << f["path"].s;
      EXPECT_EQ(f["subproject"].s, "Forms");
    }
  EXPECT_TRUE(sawMain);

  // Paths as a Windows user types them: backslashes, another case.
  r = Run({"lock", "forms\\MAIN.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  Spit(work_ / "Forms" / "Main.pas",
       "unit Main;\r\ninterface\r\nuses Foo;\r\nimplementation\r\nend.\r\n");
  r = Run({"diff", "Forms\\Main.pas"});
  // The added line is expected with its \r\n intact. It also shows that the lock left the file
  // writable, as Spit itself would not report a failure.
  EXPECT_NE(r.out.find("+uses Foo;\r\n"), std::string::npos) << r.out;
  r = Run({"checkin", "-m", "uses Foo", "Forms\\Main.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  Json log = RunJson({"log", "--json", "Forms"});
  // The import and the check-in, with the newest first, so entry 0 carries the new comment.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["comment"].s, "uses Foo");

  // Check-out of revision 1 makes the file read-only (not locked); local
  // changes are kept unless --force, which keeps a backup.
  ASSERT_EQ(Run({"checkout", "-r", "1", "Forms\\Main.pas"}).rc, 0);
  DWORD attrs = GetFileAttributesA((work_ / "Forms" / "Main.pas").string().c_str());
  EXPECT_TRUE(attrs & FILE_ATTRIBUTE_READONLY);
  // Without this Spit could not write to the read-only file, and there would be no local change
  // for the next check-out to refuse.
  SetFileAttributesA((work_ / "Forms" / "Main.pas").string().c_str(), FILE_ATTRIBUTE_NORMAL);
  Spit(work_ / "Forms" / "Main.pas", "my own work\r\n");
  r = Run({"checkout", "Forms\\Main.pas"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(Slurp(work_ / "Forms" / "Main.pas"), "my own work\r\n");
  r = Run({"checkout", "--force", "Forms\\Main.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Slurp(work_ / "Forms" / "Main.pas.orig"), "my own work\r\n");
  EXPECT_NE(Slurp(work_ / "Forms" / "Main.pas").find("uses Foo"), std::string::npos);

  // A second user, and a lock between them.
  SetEnv("CORVID_NEW_PASSWORD", "bob-pw");
  ASSERT_EQ(Run({"users", "add", "bob"}).rc, 0);
  SetEnv("CORVID_NEW_PASSWORD", "");
  // Alice, who created the project, and bob.
  EXPECT_EQ(RunJson({"users", "--json"}).size(), 2u);
  ASSERT_EQ(Run({"lock", "Demo.dpr"}).rc, 0);
  SetEnv("CORVID_USER", "bob");
  SetEnv("CORVID_PASSWORD", "bob-pw");
  r = Run({"lock", "Demo.dpr"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("locked by alice"), std::string::npos) << r.err;
  SetEnv("CORVID_PASSWORD", "wrong");
  EXPECT_EQ(Run({"status"}).rc, 1);
  SetEnv("CORVID_USER", "alice");
  SetEnv("CORVID_PASSWORD", "alice-pw");
  Json audit = RunJson({"audit", "--json"});
  EXPECT_GE(audit.size(), 5u);
  EXPECT_EQ(Run({"verify"}).rc, 0);
}

// The project's history on Windows paths: change sets, a label of the
// project checked out into a subtree named with backslashes, a set and a
// day, blame of a file with CRLF lines.
TEST_F(CliWine, TheProjectsHistoryOnWindowsPaths) {
  ASSERT_EQ(Run({"create", "Demo"}).rc, 0);
  ASSERT_EQ(Run({"import"}).rc, 0);  // set 1
  Spit(work_ / "Forms" / "Main.pas",
       "unit Main;\r\ninterface\r\nuses Foo;\r\nimplementation\r\nend.\r\n");
  ASSERT_EQ(Run({"checkin", "-m", "uses Foo"}).rc, 0);  // set 2
  Result r = Run({"label", "R1", "Forms"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("as R1: 1 file"), std::string::npos) << r.out;
  Spit(work_ / "Forms" / "Main.pas", "unit Main;\r\nuses Foo;\r\nimplementation\r\nend.\r\n");
  ASSERT_EQ(Run({"checkin", "-m", "no interface"}).rc, 0);  // set 3

  Json sets = RunJson({"log", "--json"});
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[2]["files"].size(), 2u);
  EXPECT_EQ(sets[0]["files"][0]["path"].s.substr(1, 2), ":\\") << sets[0]["files"][0]["path"].s;
  r = Run({"show", "3"});
  EXPECT_NE(r.out.find("-interface\r\n"), std::string::npos) << r.out;

  r = Run({"checkout", "--label", "R1", "forms"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(Slurp(work_ / "Forms" / "Main.pas").find("interface\r\nuses Foo"), std::string::npos);
  DWORD attrs = GetFileAttributesA((work_ / "Forms" / "Main.pas").string().c_str());
  EXPECT_TRUE(attrs & FILE_ATTRIBUTE_READONLY);
  r = Run({"checkout", "--set", "1", "Forms\\Main.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Slurp(work_ / "Forms" / "Main.pas"),
            "unit Main;\r\ninterface\r\nimplementation\r\nend.\r\n");
  // The end of a day long ago: before any set; nothing is deleted.
  r = Run({"checkout", "--date", "2001-01-01"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("not in 2001-01-01 23:59:59 UTC (before any set): Forms\\Main.pas"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(work_ / "Forms" / "Main.pas"));

  ASSERT_EQ(Run({"checkout", "Forms\\Main.pas"}).rc, 0);
  Json blame = RunJson({"blame", "--json", "Forms\\Main.pas"});
  ASSERT_EQ(blame.size(), 4u);
  EXPECT_EQ(blame[1]["text"].s, "uses Foo;");
  EXPECT_EQ(blame[1]["revision"].n, 2);
  EXPECT_EQ(blame[2]["revision"].n, 1);
  EXPECT_EQ(Run({"verify"}).rc, 0);
}

// Renames a file in the project file itself, past every check.
void PlantName(const fs::path& project, const std::string& from, const std::string& to) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(project.string().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE files SET name = ?, name_key = lower(?) WHERE name = ?",
                               -1, &st, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(st, 1, to.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, to.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, from.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  EXPECT_EQ(sqlite3_changes(db), 1) << from;
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// A name Windows opens as a device, and one with an escape sequence: the
// check-out says so, skips them and writes the rest (exit 1); nothing of
// them reaches the output raw.
TEST_F(CliWine, CheckOutSkipsNamesItWillNotWrite) {
  Spit(work_ / "Other.pas", "unit Other;\r\nend.\r\n");
  ASSERT_EQ(Run({"create", "Demo"}).rc, 0);
  ASSERT_EQ(Run({"import", "-m", "first\x1b[2J"}).rc, 0);
  PlantName(root_ / "Demo.cvp", "Demo.dpr", "aux.pas");
  PlantName(root_ / "Demo.cvp", "Main.pas", "esc\x1b]0;owned\x07.pas");
  fs::remove(work_ / "Other.pas");
  fs::remove_all(work_ / "Forms");
  Result r = Run({"checkout"});
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_NE(r.err.find("skipped aux.pas: it is the name of a device"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("it holds a control character"), std::string::npos) << r.err;
  EXPECT_EQ(Slurp(work_ / "Other.pas"), "unit Other;\r\nend.\r\n");
  for (const char* command : {"checkout", "status", "log"}) {
    r = Run({command});
    EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos) << command << ": raw ESC";
  }
  EXPECT_NE(Run({"log", "Other.pas"}).out.find("first\\x1b[2J"), std::string::npos);
}

// corvid.exe itself: its exit codes as a batch file sees them.
// On Windows paths: import leaves out what a Delphi team never versions and
// what an exclude list in use names (a list holds Windows paths), a removed
// unit added again comes back with its history, and a check-out by label
// skips the files without it.
TEST_F(CliWine, ImportSkipsAndARemovedUnitComesBack) {
  ASSERT_EQ(Run({"create", "Demo"}).rc, 0);
  ASSERT_EQ(Run({"add", "Forms\\Main.pas"}).rc, 0);
  {
    ScmNotify quiet("test", 3);
    ScmDadorer d(&quiet, (root_ / "Demo.cvp").string());
    d.Login(&quiet, "alice", "alice-pw");
    ScmSubproject* forms = d.RootSubproject()->FindChild("Forms", 0);
    ASSERT_NE(forms, nullptr);
    forms->SetExcludeList(&quiet, d.CurrentUser(), (work_ / "Forms" / "Old.pas").string());
    forms->SetUseExcludeList(&quiet, d.CurrentUser(), 1);
  }
  fs::create_directories(work_ / "__history");
  for (const char* name : {"Forms\\Main.~pas", "Forms\\Main.dcu", "Demo.~dpr", "Demo.DSK",
                           "__history\\Demo.dpr.~1~", "Forms\\Old.pas", "Forms\\Main.dfm"})
    Spit(work_ / name, "x\r\n");
  Result r = Run({"import"});
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> names;
  Json st = RunJson({"status", "--json", "--all"});
  for (const Json& f : st["files"].a)
    names.push_back(f["name"].s);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, std::vector<std::string>({"Demo.dpr", "Main.dfm", "Main.pas"}));

  ASSERT_EQ(Run({"checkin", "-m", "labelled", "--label", "R1", "Forms\\Main.dfm"}).rc, 1)
      << "unchanged";
  Spit(work_ / "Forms" / "Main.dfm", "y\r\n");
  ASSERT_EQ(Run({"checkin", "-m", "labelled", "--label", "R1", "Forms\\Main.dfm"}).rc, 0);
  r = Run({"checkout", "--label", "R1", "Forms"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("skipped Forms\\Main.pas: no revision labelled R1"), std::string::npos)
      << r.out;

  ASSERT_EQ(Run({"remove", "Forms\\Main.pas"}).rc, 0);
  SetFileAttributesA((work_ / "Forms" / "Main.pas").string().c_str(), FILE_ATTRIBUTE_NORMAL);
  Spit(work_ / "Forms" / "Main.pas", "unit Main;\r\n// back\r\nend.\r\n");
  r = Run({"add", "-m", "back", "Forms\\Main.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("as revision 2"), std::string::npos) << r.out;
  Json log = RunJson({"log", "--json", "Forms\\Main.pas"});
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["comment"].s, "back");
  EXPECT_EQ(Run({"cat", "-r", "1", "Forms\\Main.pas"}).out,
            "unit Main;\r\ninterface\r\nimplementation\r\nend.\r\n");
}

TEST_F(CliWine, TheProgramsExitCodes) {
  ASSERT_EQ(Run({"create", "Demo"}).rc, 0);
  std::string exe = winetest::WindowsPathOf(CORVID_EXE);
  // Started in the working folder (this process's current one since SetUp).
  // Its log can go as soon as the run is over: nothing it started (Wine's
  // console host for it included) holds it any more.
  std::string log = (root_ / "spawned.log").string();
  auto spawn = [&](const std::string& args) {
    int code = winetest::RunToEnd("\"" + exe + "\" " + args, log);
    EXPECT_TRUE(DeleteFileA(log.c_str()))
        << "corvid " << args << ": " << winetest::SystemReason(GetLastError());
    return code;
  };
  EXPECT_EQ(spawn("--help"), 0);
  EXPECT_EQ(spawn("status"), 0);
  EXPECT_EQ(spawn("frobnicate"), 2);
  SetEnv("CORVID_PASSWORD", "wrong");
  EXPECT_EQ(spawn("status"), 1);
}

// corvid.exe in a process of its own in `dir`, its words given in UTF-16 as
// cmd.exe gives them; its standard output apart from its standard error.
struct Spawned {
  int rc;
  std::string out, err;
};
Spawned SpawnCorvid(const std::wstring& args, const fs::path& dir) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  static int runs = 0;
  std::string tag = std::to_string(++runs);
  fs::path temp = fs::temp_directory_path() /
                  ("corvid-cli-wine-spawned-" + std::to_string(GetCurrentProcessId()) + "-" + tag);
  fs::path outFile = temp.string() + ".out", errFile = temp.string() + ".err";
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, share, &sa, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileW(errFile.c_str(), GENERIC_WRITE, share, &sa, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  std::wstring line =
      L"\"" + fs::path(winetest::WindowsPathOf(CORVID_EXE)).wstring() + L"\" " + args;
  winetest::ChildProcess child;
  // No console: its text goes to the files in the system's code page.
  bool started = child.Start(line, out, err, DETACHED_PROCESS, dir.c_str());
  CloseHandle(out);
  CloseHandle(err);
  if (!started)
    return {-1, "", "corvid.exe did not start"};
  // Two minutes bound a hang only; the files are read once nothing of the
  // run holds them.
  std::string left = child.Finish(120000);
  Spawned result{static_cast<int>(child.ExitCode()), Slurp(outFile), Slurp(errFile)};
  if (!left.empty())
    result.err += "\nstill running after corvid.exe: " + left;
  EXPECT_TRUE(DeleteFileW(outFile.c_str())) << winetest::SystemReason(GetLastError());
  EXPECT_TRUE(DeleteFileW(errFile.c_str())) << winetest::SystemReason(GetLastError());
  return result;
}

const clitest::Json* FileNamed(const Json& status, const std::string& name) {
  for (const Json& f : status["files"].a)
    if (f["name"].s == name)
      return &f;
  return nullptr;
}

// Names beyond ASCII, one spelling end to end: a folder and a unit made
// through the library's ANSI boundary (as the IDE makes them, code page
// 1252 here), and a unit whose name the code page lacks added by corvid.exe.
// corvid lists each once under its own name, prints them in the console's
// code page (a letter it lacks as "?") and gives JSON in UTF-8.
TEST_F(CliWine, NamesBeyondAsciiKeepOneSpelling) {
  ASSERT_EQ(GetACP(), 1252u) << "the test's names are letters of code page 1252";
  const std::string folderAnsi = "Nova Pasta \xE7", unitAnsi =
                                                        "\xDC"
                                                        "bersicht.pas";
  const std::string folderUtf8 = "Nova Pasta \xC3\xA7",
                    unitUtf8 =
                        "\xC3\x9C"
                        "bersicht.pas",
                    omegaUtf8 = "\xCE\xA9mega.pas";
  std::string dir = work_.string() + "\\";
  // Only the files of this test in the working folder.
  fs::remove(work_ / "Demo.dpr");
  fs::remove_all(work_ / "Forms");
  ASSERT_TRUE(CreateDirectoryA((dir + folderAnsi).c_str(), nullptr));
  for (const std::string& file : {dir + unitAnsi, dir + folderAnsi + "\\A\xE7\xE3o.pas"}) {
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << file;
    CloseHandle(h);
  }
  HANDLE h = CreateFileW((work_ / L"\u03A9mega.pas").c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  UseUtf8Texts(false);
  {
    ScmNotify quiet("test", kNotifySilent);
    ScmDadorer project(&quiet, "Demo", dir, "Demo.cvp", root_.string() + "\\", "alice",
                       "p\xE4ss-pw", 1, 0, 0);
    ScmUser* user = project.CurrentUser();
    if (!project.UseSecurity())
      project.SetUseSecurity(&quiet, user, 1);
    ScmSubproject* root = project.FindSubprojectByWorkingDir(dir);
    ASSERT_TRUE(root);
    ScmSubproject* sp = project.AddSubproject(&quiet, user, root, folderAnsi,
                                              dir + folderAnsi + "\\", 1, "", "", 0, "");
    ASSERT_TRUE(sp);
    ASSERT_TRUE(project.AddFile(&quiet, user, root, unitAnsi, 1, dir, "", "", 0, 0, 0, 0, 0, 0, 0));
    ASSERT_TRUE(project.AddFile(&quiet, user, sp, "A\xE7\xE3o.pas", 1, sp->WorkingDir(), "", "", 0,
                                0, 0, 0, 0, 0, 0));
  }
  UseUtf8Texts(true);
  // The working folder names its project, as corvid create leaves it.
  Spit(work_ / ".corvid", "project=" + (root_ / "Demo.cvp").string() + "\n");
  // The password with its letter beyond ASCII, as the user gives it: in the
  // environment, and in a password file in the code page or in UTF-8.
  _wputenv_s(L"CORVID_PASSWORD", L"p\u00E4ss-pw");
  Spit(root_ / "ansi.pw", "p\xE4ss-pw\r\n");
  Spit(root_ / "utf8.pw", "p\xC3\xA4ss-pw\n");
  for (const wchar_t* file : {L"ansi.pw", L"utf8.pw"}) {
    Spawned run = SpawnCorvid(L"status --password-file ..\\" + std::wstring(file), work_);
    EXPECT_EQ(run.rc, 0) << run.err;
  }

  Spawned r = SpawnCorvid(L"add \u03A9mega.pas", work_);
  ASSERT_EQ(r.rc, 0) << r.err;
  r = SpawnCorvid(L"status --json --all", work_);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(clitest::NotUtf8At(r.out), std::string::npos) << r.out;
  Json st = ParseJson(r.out);
  struct Case {
    std::string name, subproject;
  };
  const std::vector<Case> cases = {
      {unitUtf8, "Demo"}, {omegaUtf8, "Demo"}, {"A\xC3\xA7\xC3\xA3o.pas", folderUtf8}};
  for (const Case& c : cases) {
    const Json* f = FileNamed(st, c.name);
    ASSERT_TRUE(f) << c.name << " in " << r.out;
    EXPECT_EQ((*f)["subproject"].s, c.subproject) << c.name;
    EXPECT_FALSE((*f)["missing"].b) << c.name;
  }
  EXPECT_EQ(st["unknown"].size(), 0u) << r.out;

  // As people read it: in the code page (1252: no console), once each,
  // nothing unknown.
  UINT cp = GetACP();
  auto inCodePage = [cp](const std::string& utf8) {
    std::wstring w(utf8.size(), L'\0');
    w.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(),
                                 static_cast<int>(w.size())));
    std::string out(w.size() * 2, '\0');
    out.resize(WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()),
                                   out.data(), static_cast<int>(out.size()), nullptr, nullptr));
    return out;
  };
  r = SpawnCorvid(L"status --all", work_);
  ASSERT_EQ(r.rc, 0) << r.err;
  for (const std::string& line : {"  " + unitUtf8 + "  r1\n", "  " + omegaUtf8 + "  r1\n",
                                  "  " + folderUtf8 + "\\A\xC3\xA7\xC3\xA3o.pas  r1\n"})
    EXPECT_NE(r.out.find(inCodePage(line)), std::string::npos) << inCodePage(line) << r.out;
  EXPECT_EQ(r.out.find("? "), std::string::npos) << r.out;
  // And a name the code page lacks, given on the command line, is found.
  h = CreateFileW((work_ / L"\u03A9mega.pas").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                  nullptr);
  DWORD written = 0;
  WriteFile(h, "changed\r\n", 9, &written, nullptr);
  CloseHandle(h);
  r = SpawnCorvid(L"checkin -m changed \u03A9mega.pas", work_);
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(ParseJson(SpawnCorvid(L"log --json \u03A9mega.pas", work_).out).size(), 2u);
}

// Project files and working folders on a network share (\\CORVIDCLI\SHARE,
// mapped by the test's CMake): every command takes the \\server\share path
// as it is, from a folder elsewhere and from the working folder itself.
TEST_F(CliWine, NetworkPaths) {
  const std::string share = "\\\\CORVIDCLI\\SHARE";
  ASSERT_NE(GetFileAttributesA(share.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the network share is not mapped";
  // The share's folder outlives the prefix, and Wine gives the same process
  // ids run after run: a folder of a name none has yet, removed however the
  // case ends.
  std::string why;
  const std::string base = winetest::NewFolderIn(share, "Ledger", &why);
  ASSERT_FALSE(base.empty()) << why;
  struct RemoveAtEnd {
    std::string folder, back;  // back: a current folder outside it
    ~RemoveAtEnd() {
      SetCurrentDirectoryA(back.c_str());
      winetest::RemoveTreeNoFollow(folder);
    }
  } removeAtEnd{base, work_.string()};
  const std::string work = base + "\\Work", project = base + "\\Ledger.cvp";
  ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((work + "\\Forms").c_str(), nullptr));
  Spit(work + "\\Ledger.dpr", "program Ledger;\r\nend.\r\n");
  Spit(work + "\\Forms\\Main.pas", "unit Main;\r\nend.\r\n");
  ASSERT_EQ(Run({"create", "Ledger", "--working-dir", work, "--dir", base}).rc, 0);
  ASSERT_TRUE(fs::exists(project));
  struct Step {
    std::vector<std::string> args;
    std::string seen;  // in the output, when not empty
  };
  const std::vector<Step> steps = {
      {{"import", work}, "imported 2 files"},
      {{"status", "--all"}, work + "\\Forms\\Main.pas"},
      {{"lock", work + "\\Forms\\Main.pas"}, ""},
      {{"checkin", "--keep-lock", "-m", "second", work + "\\Forms\\Main.pas"}, "as revision 2"},
      {{"log", work + "\\Forms"}, "second"},
      {{"diff", "-r", "1", work + "\\Forms\\Main.pas"}, "+uses Ledger;"},
      {{"cat", "-r", "1", work + "\\Forms\\Main.pas"}, "unit Main;"},
      {{"unlock", work + "\\Forms\\Main.pas"}, ""},
      {{"checkout", "-r", "1", work + "\\Forms\\Main.pas"}, ""},
      {{"add", work + "\\Forms\\New.pas"}, ""},
      {{"remove", work + "\\Forms\\New.pas"}, ""},
      {{"audit", "-n", "3"}, ""},
      {{"verify"}, ""},
  };
  for (const Step& step : steps) {
    if (step.args[0] == "checkin")
      Spit(work + "\\Forms\\Main.pas", "unit Main;\r\nuses Ledger;\r\nend.\r\n");
    if (step.args[0] == "add")
      Spit(work + "\\Forms\\New.pas", "unit New;\r\nend.\r\n");
    std::vector<std::string> args = {"--project", project};
    args.insert(args.end(), step.args.begin(), step.args.end());
    Result r = Run(args);
    EXPECT_EQ(r.rc, 0) << step.args[0] << ": " << r.err;
    EXPECT_EQ(r.err.find("W:"), std::string::npos) << r.err;
    if (!step.seen.empty())
      EXPECT_NE(r.out.find(step.seen), std::string::npos) << step.args[0] << ": " << r.out;
  }
  // In the working folder itself, with no options: .corvid names the
  // project on the share.
  ASSERT_TRUE(SetCurrentDirectoryA(work.c_str()));
  Json st = RunJson({"status", "--json", "--all"});
  ASSERT_EQ(st["files"].size(), 2u);
  EXPECT_EQ(st["files"][0]["path"].s.substr(0, share.size()), share);
  EXPECT_EQ(Slurp(work + "\\Forms\\Main.pas"), "unit Main;\r\nend.\r\n");
  ASSERT_TRUE(SetCurrentDirectoryA(work_.string().c_str()));
}

// The README's Windows sessions, as a newcomer types them into cmd.exe: the
// block after `marker`, each line stopping the run when it fails, corvid.exe
// on the path, a fresh profile folder, and the server's port for 4999.
// Returns what the session printed.
std::string RunReadmeSession(const fs::path& root, const std::string& marker, unsigned port) {
  std::string source = winetest::WindowsPathOf(CORVID_SOURCE_DIR);
  std::ifstream readme(fs::path(source) / "README.md");
  EXPECT_TRUE(readme) << source;
  std::vector<std::string> lines;
  bool found = false, inside = false;
  for (std::string line; std::getline(readme, line);) {
    if (!found) {
      found = line.find(marker) != std::string::npos;
      continue;
    }
    if (!inside) {
      inside = line.rfind("```bat", 0) == 0;
      continue;
    }
    if (line.rfind("```", 0) == 0)
      break;
    for (std::size_t at; (at = line.find("127.0.0.1:4999")) != std::string::npos;)
      line.replace(at, 14, "127.0.0.1:" + std::to_string(port));
    lines.push_back(line);
  }
  EXPECT_GE(lines.size(), 10u) << "README: no " << marker;

  fs::path profile = root / "Profile";
  fs::create_directories(profile);
  fs::path bat = root / "session.bat", log = root / "session.txt";
  {
    std::ofstream b(bat, std::ios::binary);
    std::string exeDir = fs::path(winetest::WindowsPathOf(CORVID_EXE)).parent_path().string();
    b << "set PATH=" << exeDir << ";%PATH%\r\n"
      << "set USERPROFILE=" << profile.string() << "\r\n"
      << "cd /d " << source << "\r\n";
    for (const std::string& l : lines)
      b << l << "\r\nif errorlevel 1 (echo FAILED: " << l.substr(0, l.find_first_of("<>|&()"))
        << "& exit /b 1)\r\n";
    b << "echo SESSION DONE\r\n";
  }
  std::string cmdline = "cmd.exe /c \"" + bat.string() + " > " + log.string() + " 2>&1\"";
  winetest::ChildProcess session;
  EXPECT_TRUE(session.Start(cmdline, nullptr, nullptr, CREATE_NO_WINDOW, root.string().c_str()))
      << winetest::SystemReason(session.LastError());
  // Four minutes bound a hang only; the test's folder goes once nothing of
  // the session runs.
  std::string left = session.Finish(240000);
  EXPECT_EQ(left, "") << "still running after the session";
  std::string out = Slurp(log);
  EXPECT_EQ(session.ExitCode(), 0u) << out;
  EXPECT_NE(out.find("SESSION DONE"), std::string::npos) << out;
  return out;
}

TEST_F(CliWine, TheReadmesWindowsSessions) {
  std::string out = RunReadmeSession(root_, "corvid windows session", 0);
  EXPECT_NE(out.find("MainForm.pas as revision 2"), std::string::npos) << out;
  EXPECT_NE(out.find("+// Reviewed."), std::string::npos) << out;
  EXPECT_NE(out.find("ok: "), std::string::npos) << out;
  fs::path profile = root_ / "Profile";
  EXPECT_TRUE(fs::exists(profile / "ReadingList.cvp"));
  EXPECT_NE(Slurp(profile / "ReadingList" / "MainForm.pas").find("// Reviewed."),
            std::string::npos);

#ifdef CORVID_SERVER_EXE
  // On a server: corvid-server.exe under the same Wine.
  servertest::WindowsServer server(CORVID_SERVER_EXE);
  // Its own root gives this session a separate profile folder, so nothing from the local session
  // is found there.
  out = RunReadmeSession(root_ / "server", "corvid windows server session", server.Port());
  EXPECT_NE(out.find("Catalogue.pas as revision 2"), std::string::npos) << out;
  EXPECT_NE(out.find("+// Checked."), std::string::npos) << out;
  EXPECT_NE(out.find("Checked the catalogue"), std::string::npos) << out;
#endif
}

}  // namespace
