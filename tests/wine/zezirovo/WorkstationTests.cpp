// The workstation program's own rules: how it reads the locator from its
// command line, and what it shows of a project.
#include <gtest/gtest.h>

#include <dadorer/Dadorer.h>
#include <dadorer/ScmTesting.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "Workstation.h"

namespace {

TEST(WorkstationCommandLine, TheLocatorIsAllThatFollowsTheProgram) {
  struct Case {
    const char* line;
    const char* locator;
  };
  // A quoted program ends at its closing quote, an unquoted one at the first blank. One separating
  // blank is dropped and the rest is kept exactly, inner and trailing blanks included. An
  // unterminated quote leaves no locator.
  const Case cases[] = {
      {"\"c:\\progra~1\\corvid\\Corvid.Exe\"", ""},
      {"\"c:\\progra~1\\corvid\\Corvid.Exe\" C:\\Work\\Demo Project.cvp",
       "C:\\Work\\Demo Project.cvp"},
      {"\"c:\\program files\\corvid\\Corvid.Exe\" [Main Server]  My Project ",
       "[Main Server]  My Project "},
      {"c:\\corvid\\Corvid.Exe C:\\Work\\Demo.cvp", "C:\\Work\\Demo.cvp"},
      {"Corvid.Exe", ""},
      {"\"unterminated", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LocatorFromCommandLine(c.line), c.locator) << c.line;
  EXPECT_EQ(LocatorFromCommandLine(nullptr), "");
}

TEST(WorkstationProjectView, ShowsTheProjectOrSaysWhyNot) {
  dadorer::testing::SetPasswordHashIterations(1000);
  std::string folder = zeztest::MakeTempFolder("workstation");
  CreateDirectoryA((folder + "\\work").c_str(), nullptr);
  {
    // The block destroys the project object before its file is read; what remains on disk is what
    // DescribeProject has to open.
    ScmDadorer created(nullptr, "Shown", folder + "\\work", "Shown.cvp", folder + "\\", "Admin",
                       "pw", 0, 0, 0);
  }
  std::vector<std::string> lines = DescribeProject(folder + "\\Shown.cvp");
  // Stops the test here if nothing came back, since the next check reads the first line.
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("Shown"), std::string::npos) << lines[0];

  lines = DescribeProject(folder + "\\Missing.cvp");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("cannot be shown"), std::string::npos) << lines[0];

  // Neither text names a file: an empty locator and one beginning with a bracketed server name
  // each get their own first line.
  EXPECT_NE(DescribeProject("")[0].find("No project is open"), std::string::npos);
  EXPECT_NE(DescribeProject("[Main Server] Demo")[0].find("Server project [Main Server] Demo"),
            std::string::npos);
  zeztest::RemoveTree(folder);
}

}  // namespace

namespace {

TEST(WorkstationRegistration, SwitchesInPlaceOfALocator) {
  struct Case {
    const char* rest;
    RegistrationAction action;
    bool quiet;
    const char* unknown;
  };
  const Case cases[] = {
      {"/register", RegistrationAction::Register, false, ""},
      {"/REGISTER /quiet", RegistrationAction::Register, true, ""},
      {"-unregister", RegistrationAction::Unregister, false, ""},
      {"/unregister /Quiet", RegistrationAction::Unregister, true, ""},
      {"/register /force", RegistrationAction::Register, false, "/force"},
      // A project locator, even one with a switch's word in it, starts the workstation.
      {"C:\\Work\\Demo.cvp", RegistrationAction::None, false, ""},
      {"[Main Server] /register", RegistrationAction::None, false, ""},
      {"/quiet", RegistrationAction::None, false, ""},
      {"", RegistrationAction::None, false, ""},
  };
  for (const Case& c : cases) {
    WorkstationSwitches s = SwitchesFromCommandLine(c.rest);
    EXPECT_EQ(s.action, c.action) << c.rest;
    EXPECT_EQ(s.quiet, c.quiet) << c.rest;
    EXPECT_EQ(s.unknown, c.unknown) << c.rest;
  }
}

std::string RegisteredPath(REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tallowin\\Corvid Workstation\\2.1", 0,
                    KEY_READ | view, &key) != ERROR_SUCCESS)
    return "(no key)";
  char value[MAX_PATH] = {};
  DWORD size = sizeof value;
  LONG rc = RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? std::string(value) : "(no value)";
}

TEST(WorkstationRegistration, WritesAndRemovesThePathInBothViews) {
  ASSERT_EQ(WriteWorkstationPath("C:\\Program Files\\Corvid\\"), ERROR_SUCCESS);
  EXPECT_EQ(RegisteredPath(KEY_WOW64_32KEY), "C:\\Program Files\\Corvid\\");
  EXPECT_EQ(RegisteredPath(KEY_WOW64_64KEY), "C:\\Program Files\\Corvid\\");
  EXPECT_EQ(RemoveWorkstationPath(), ERROR_SUCCESS);
  EXPECT_EQ(RegisteredPath(KEY_WOW64_32KEY), "(no value)");
  EXPECT_EQ(RegisteredPath(KEY_WOW64_64KEY), "(no value)");
  // Not registered: unregistering again is done, not an error.
  EXPECT_EQ(RemoveWorkstationPath(), ERROR_SUCCESS);
}

TEST(WorkstationRegistration, SaysWhatHappenedAndWhatAUserWithoutTheRightDoes) {
  EXPECT_EQ(RegistrationMessage(RegistrationAction::Register, ERROR_SUCCESS, "C:\\Corvid\\"),
            "Corvid Workstation is registered: HKEY_LOCAL_MACHINE\\SOFTWARE\\Tallowin\\Corvid "
            "Workstation\\2.1, value \"Path\" is C:\\Corvid\\.");
  EXPECT_EQ(RegistrationMessage(RegistrationAction::Register, ERROR_ACCESS_DENIED, "C:\\Corvid\\"),
            "Corvid Workstation could not be registered: changing "
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tallowin\\Corvid Workstation\\2.1, value \"Path\" needs "
            "an administrator's rights. Run \"Corvid.Exe /register\" from a command prompt "
            "started with \"Run as administrator\".");
  EXPECT_NE(RegistrationMessage(RegistrationAction::Unregister, ERROR_ACCESS_DENIED, "")
                .find("could not be unregistered"),
            std::string::npos);
  EXPECT_NE(
      RegistrationMessage(RegistrationAction::Register, ERROR_OUTOFMEMORY, "").find("(error 14)"),
      std::string::npos);
}

}  // namespace
