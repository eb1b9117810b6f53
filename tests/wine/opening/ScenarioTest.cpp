// The opening routes end to end: idehost.exe loads ZEZirovo.dll, opens a
// copy of an example Delphi project and runs a scenario script of
// tests/wine/opening/scenarios whose expectations answer each dialog. Every
// route runs on both examples (Demo, and Garden Planner with its nested
// folders, blanks and accented folder name). The test prepares what a
// scenario starts from (project files, bindings, a running corvid-server and
// its connection file) and checks what the run left behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <dadorer/ScmTesting.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../common/ChildProcess.h"
#include "../zezirovo/TestSupport.h"
#include "TestServer.h"
#include "connect/ServerConnections.h"
#include "session/BindingStore.h"
#include "session/Globals.h"

namespace {

using opentest::TestServer;
using opentest::WindowsPathOf;

const std::string kSource = WindowsPathOf(OPENING_SOURCE_DIR);

struct Example {
  const char* folder;  // under examples\  (a name with blanks too)
  const char* dpr;
  const char* name;  // the Delphi project's name, and the new project's
};
const Example kExamples[] = {{"Demo", "Demo.dpr", "Demo"},
                             {"Garden Planner", "GardenPlanner.dpr", "GardenPlanner"}};

void CopyTree(const std::string& from, const std::string& to) {
  CreateDirectoryA(to.c_str(), nullptr);
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((from + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE)
    return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..")
      continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      CopyTree(from + "\\" + name, to + "\\" + name);
    else
      CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE);
  } while (FindNextFileA(h, &found));
  FindClose(h);
}

// Runs a command line to its end and gives back what it printed; `code`
// receives its exit code (-1 when it could not start).
std::string RunCaptured(const std::string& commandLine, int& code) {
  code = -1;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0))
    return std::string();
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  winetest::ChildProcess program;
  bool started = program.Start(commandLine, writeEnd, writeEnd, 0);
  CloseHandle(writeEnd);
  std::string text;
  if (started) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0)
      text.append(buf, got);
    std::string left = program.Finish(60000);
    code = static_cast<int>(program.ExitCode());
    if (!left.empty())
      text += "\nstill running: " + left;
  }
  CloseHandle(readEnd);
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ScenarioTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    dadorer::testing::SetPasswordHashIterations(1000);
    if (!g_pSession)
      StartLibrary(GetModuleHandleA(nullptr));
  }
  void SetUp() override {
    example = kExamples[GetParam()];
    scratch = zeztest::MakeTempFolder("opening scenario");
    delphiFolder = scratch + "\\" + example.folder;
    CopyTree(kSource + "\\examples\\" + example.folder, delphiFolder);
    CopyTree(kSource + "\\tests\\wine\\opening\\scenarios", scratch + "\\scenarios");
    store = scratch + "\\Project Store";
    CreateDirectoryA(store.c_str(), nullptr);
    SetEnvironmentVariableA("OPENING_DPR", (delphiFolder + "\\" + example.dpr).c_str());
    SetEnvironmentVariableA("OPENING_NAME", example.name);
    SetEnvironmentVariableA("OPENING_STORE", store.c_str());
  }
  void TearDown() override {
    DeleteBinding(Key());
    zeztest::RemoveTree(scratch);
  }
  std::string Key() const { return BindingKeyName(delphiFolder, example.name); }
  std::string Binding() const { return ReadBinding(Key(), BindingValueName); }

  // Runs one scenario script in a fresh idehost process; its output.
  std::string Run(const std::string& script) {
    std::string cmd = "\"" + WindowsPathOf(IDEHOST_EXE) + "\" --script \"" + scratch +
                      "\\scenarios\\" + script + ".script\" --dll \"" +
                      WindowsPathOf(ZEZIROVO_DLL) + "\"";
    int code = -1;
    std::string text = RunCaptured(cmd, code);
    EXPECT_EQ(code, 0) << cmd << "\n" << script << " on " << example.folder << ":\n" << text;
    EXPECT_TRUE(Contains(text, "script done\n") || Contains(text, "script done\r\n"))
        << script << ":\n"
        << text;
    return text;
  }
  // A local project made here (its administrator Admin, password secret1).
  std::string MakeProject(const std::string& name, bool security) {
    auto d = std::make_unique<ScmDadorer>(nullptr, name, delphiFolder, name + ".cvp", store + "\\",
                                          "Admin", "secret1", 0, 0, 0);
    if (security)
      d->SetUseSecurity(nullptr, d->CurrentUser(), 1);
    return d->DadorerFullPath();
  }

  // The example's folders as subproject paths ("A!B"), sorted.
  std::vector<std::string> ExpectedTree() const {
    if (GetParam() == 0)
      return {"Common", "Data", "Forms"};
    return {"Forms",
            "Forms!Plant Editor",
            "Forms!Plant Editor!Colour Dialogs",
            "Forms!Season View",
            "R\xE9"
            "coltes",
            "Shared Code",
            "Shared Code!Text Helpers"};
  }
  static void CollectTree(ScmSubproject* s, const std::string& prefix,
                          std::vector<std::string>& out) {
    for (ScmSubproject* c : s->Children()) {
      std::string path = prefix.empty() ? c->EntityName() : prefix + "!" + c->EntityName();
      out.push_back(path);
      CollectTree(c, path, out);
    }
  }

  Example example{};
  std::string scratch, delphiFolder, store;
};

// Unbound: the choice, New, the New Dadorer dialog and the first user; the
// binding names the new project file. A second idehost process opens the
// Delphi project straight into it (Log On, then silently in that process).
TEST_P(ScenarioTest, NewProjectThenBoundInTheNextProcess) {
  std::string out = Run("new-project");
  EXPECT_TRUE(Contains(out, "dialog \"Select a Source Code Control project\"")) << out;
  EXPECT_TRUE(Contains(out, "dialog \"Select Subproject\"")) << out;
  std::string file = store + "\\" + example.name + ".cvp";
  EXPECT_TRUE(zeztest::FileExists(file)) << file;
  EXPECT_STRCASEEQ(Binding().c_str(), file.c_str());

  // The project as the library sees it: its vault, its one user (the
  // administrator of the sheet), the dialog's settings, and subprojects that
  // mirror the Delphi project's folders, to the deepest.
  {
    EXPECT_TRUE(zeztest::FolderExists(store + "\\" + example.name + ".VLT")) << example.name;
    ScmDadorer created(nullptr, file);
    EXPECT_EQ(created.EntityName(), example.name);
    std::vector<std::string> users;
    for (ScmUser* u : created.Users())
      users.push_back(u->EntityName());
    EXPECT_EQ(users, std::vector<std::string>{"Admin"});
    ScmUser* admin = created.GetFirstUser(1);
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->MailName(), "Scenario Admin");
    EXPECT_TRUE(created.UseSecurity());
    EXPECT_TRUE(created.AuditLogOn());
    EXPECT_STRCASEEQ(created.RootSubproject()->WorkingDir().c_str(), (delphiFolder + "\\").c_str());
    std::vector<std::string> tree;
    CollectTree(created.RootSubproject(), "", tree);
    std::sort(tree.begin(), tree.end());
    EXPECT_EQ(tree, ExpectedTree()) << example.folder;
  }

  out = Run("bound-project");
  EXPECT_FALSE(Contains(out, "Select a Source Code Control project")) << out;
  // One Log On for the two opens of this process.
  size_t first = out.find("dialog \"Log On - ");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("dialog \"Log On - ", first + 1), std::string::npos) << out;
  EXPECT_TRUE(Contains(out, "CDelTestExistenceOfSession -> 1")) << out;
  EXPECT_STRCASEEQ(Binding().c_str(), file.c_str());
}

// Unbound: the choice, Open, the system's open dialog on an existing file.
TEST_P(ScenarioTest, OpenWithTheFileDialog) {
  std::string file = MakeProject("Shelf", true);
  SetEnvironmentVariableA("OPENING_CVP", file.c_str());
  std::string out = Run("open-file");
  EXPECT_TRUE(Contains(out, "dialog \"Select a Corvid Dadorer file for \"")) << out;
  EXPECT_STRCASEEQ(Binding().c_str(), file.c_str());
}

// The bound project file was deleted: the message with the locator, the
// binding deleted, the choice (cancelled).
TEST_P(ScenarioTest, BoundProjectFileDeleted) {
  std::string gone = store + "\\Gone Away.cvp";
  WriteBinding(Key(), BindingValueName, gone);
  std::string out = Run("missing-file");
  EXPECT_TRUE(Contains(out, "\"Failed to open dadorer\\n\\n" + gone + "\"")) << out;
  EXPECT_EQ(Binding(), "");
}

// Three wrong passwords and Cancel: the project open before stays, with its
// binding.
TEST_P(ScenarioTest, WrongPasswordThreeTimesThenCancel) {
  std::string before = MakeProject("Before", true);
  std::string other = MakeProject("Other", true);
  WriteBinding(Key(), BindingValueName, before);
  SetEnvironmentVariableA("OPENING_CVP", other.c_str());
  std::string out = Run("wrong-password");
  EXPECT_STRCASEEQ(Binding().c_str(), before.c_str());
  EXPECT_TRUE(Contains(out, "CDelTestExistenceOfSession -> 1")) << out;
}

// A bound server project on a running corvid-server: the listing, the
// server Log On, and a silent second open; then the server stopped.
TEST_P(ScenarioTest, BoundServerProject) {
  TestServer server(scratch);
  ASSERT_TRUE(server.CreateProject("Alpha"));
  ASSERT_TRUE(server.CreateProject(example.name));
  ASSERT_TRUE(server.Start()) << zeztest::ReadWholeFile(scratch + "\\server.log");
  {
    fw::LockGuard guard(SessionLock);
    ServerConnections().clear();
    auto connection = std::make_unique<ScmServerConnection>();
    connection->SetServerDescription("Wine server");
    connection->SetServerName("127.0.0.1");
    connection->SetServerProtocol("ncacn_ip_tcp");
    connection->SetServerEndpoint(std::to_string(server.Port()));
    ServerConnections()["Wine server"] = std::move(connection);
  }
  ASSERT_TRUE(SaveServerConnections());
  std::string locator = std::string("[Wine server] ") + example.name;
  WriteBinding(Key(), BindingValueName, locator);

  std::string out = Run("server-project");
  size_t first = out.find("dialog \"Log On - " + locator + "\"");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("dialog \"Log On - ", first + 1), std::string::npos) << out;
  EXPECT_EQ(Binding(), locator);

  server.Stop();
  out = Run("server-stopped");
  EXPECT_TRUE(Contains(out, "\"Failed to open dadorer\\n\\n" + locator + "\"")) << out;
  EXPECT_EQ(Binding(), "");

  {
    fw::LockGuard guard(SessionLock);
    ServerConnections().clear();
  }
  DeleteFileA(ServerConnectionFilePath().c_str());
}

// Create from the IDE on a corvid-server that lets clients create projects:
// the New Dadorer dialog in its remote form, the first user offered as
// Administrator; the binding names the server project, which holds the
// user and the subproject tree when it is opened afresh over the network.
TEST_P(ScenarioTest, RemoteProjectCreatedFromTheIde) {
  TestServer server(scratch);
  ASSERT_TRUE(server.Start(true)) << zeztest::ReadWholeFile(scratch + "\\server.log");
  ScmServerConnection connection;
  connection.SetServerDescription("Wine server");
  connection.SetServerName("127.0.0.1");
  connection.SetServerProtocol("ncacn_ip_tcp");
  connection.SetServerEndpoint(std::to_string(server.Port()));
  {
    fw::LockGuard guard(SessionLock);
    ServerConnections().clear();
    ServerConnections()["Wine server"] = std::make_unique<ScmServerConnection>(connection);
  }
  ASSERT_TRUE(SaveServerConnections());

  std::string out = Run("server-create");
  EXPECT_TRUE(Contains(out, "dialog \"New Dadorer\"")) << out;
  EXPECT_TRUE(Contains(out, "CDelTestExistenceOfSession -> 1")) << out;
  EXPECT_TRUE(Contains(out, "dialog \"Select Subproject\"")) << out;
  EXPECT_EQ(Binding(), std::string("[Wine server] ") + example.name);

  {
    ScmServerDadorer record(example.name, example.name, connection);
    ScmDadorer created(nullptr, record, "Administrator", "secret1");
    EXPECT_TRUE(created.UseSecurity());
    EXPECT_EQ(created.GetFirstUser(1)->MailName(), "Server Admin");
    std::vector<std::string> tree;
    CollectTree(created.RootSubproject(), "", tree);
    std::sort(tree.begin(), tree.end());
    EXPECT_EQ(tree, ExpectedTree()) << example.folder;
  }

  {
    fw::LockGuard guard(SessionLock);
    ServerConnections().clear();
  }
  DeleteFileA(ServerConnectionFilePath().c_str());
}

INSTANTIATE_TEST_SUITE_P(Examples, ScenarioTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Demo")
                                                  : std::string("GardenPlanner");
                         });

}  // namespace
