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
#include "../common/ServerProcess.h"
#include "../common/WinePath.h"

namespace fs = std::filesystem;
using clitest::Json;
using clitest::ParseJson;

namespace {

struct Result {
  int rc;
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Spit(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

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
  EXPECT_NE(r.out.find("+uses Foo;\r\n"), std::string::npos) << r.out;
  r = Run({"checkin", "-m", "uses Foo", "Forms\\Main.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  Json log = RunJson({"log", "--json", "Forms"});
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["comment"].s, "uses Foo");

  // Check-out of revision 1 makes the file read-only (not locked); local
  // changes are kept unless --force, which keeps a backup.
  ASSERT_EQ(Run({"checkout", "-r", "1", "Forms\\Main.pas"}).rc, 0);
  DWORD attrs = GetFileAttributesA((work_ / "Forms" / "Main.pas").string().c_str());
  EXPECT_TRUE(attrs & FILE_ATTRIBUTE_READONLY);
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
  auto spawn = [&](const std::string& args) {
    return winetest::RunToEnd("\"" + exe + "\" " + args, (root_ / "spawned.log").string());
  };
  EXPECT_EQ(spawn("--help"), 0);
  EXPECT_EQ(spawn("status"), 0);
  EXPECT_EQ(spawn("frobnicate"), 2);
  SetEnv("CORVID_PASSWORD", "wrong");
  EXPECT_EQ(spawn("status"), 1);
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
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  EXPECT_TRUE(CreateProcessA(nullptr, cmdline.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, root.string().c_str(), &si, &pi));
  WaitForSingleObject(pi.hProcess, 240000);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::string out = Slurp(log);
  EXPECT_EQ(code, 0u) << out;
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
  out = RunReadmeSession(root_ / "server", "corvid windows server session", server.Port());
  EXPECT_NE(out.find("Catalogue.pas as revision 2"), std::string::npos) << out;
  EXPECT_NE(out.find("+// Checked."), std::string::npos) << out;
  EXPECT_NE(out.find("Checked the catalogue"), std::string::npos) << out;
#endif
}

}  // namespace
