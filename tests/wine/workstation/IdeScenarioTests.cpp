// From the IDE to the workstation, as a team member meets it: Alice checks
// in an edit of MainForm.pas with a comment; Bea's IDE (idehost with the
// real ZEZirovo.dll) opens her Delphi project, which is bound to the Corvid
// project, and runs the Corvid command. The library starts Corvid.Exe
// through the machine's registration, on the project the IDE has open;
// there Bea finds Alice's revision in the file list, in the history with
// its user and comment, and in the diff with the line Alice added.
#include <gtest/gtest.h>

#include <dadorer/Dadorer.h>
#include <dadorer/ScmTesting.h>

#include "../common/WinePath.h"
#include "../zezirovo/TestSupport.h"
#include "FileRows.h"
#include "OtherProcess.h"
#include "WorkstationFixture.h"
#include "session/BindingStore.h"

namespace {

using namespace wstest;

const std::string kTitle = kWorkstationTitle;
const std::string kAliceLine = "// Alice: the book list keeps its sort order.";
const std::string kAliceComment = "The book list keeps its sort order";

// Runs idehost on `script` with the library; its exit code, its output in `out`.
DWORD RunIde(const std::string& script, std::string& out) {
  std::string log = script + ".log";
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE file = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = file;
  si.hStdError = file;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::string line = "\"" + winetest::WindowsPathOf(IDEHOST_EXE) + "\" --script \"" + script +
                     "\" --dll \"" + winetest::WindowsPathOf(ZEZIROVO_DLL) + "\"";
  DWORD code = 0xFFFFFFFF;
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0)
      TerminateProcess(pi.hProcess, 99);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(file);
  out = ReadFile(log);
  return code;
}

void CopyExample(const std::string& to) {
  const std::string from = winetest::WindowsPathOf(CORVID_EXAMPLES_DIR "/Demo");
  CreateDirectoryA(to.c_str(), nullptr);
  for (const char* name :
       {"Demo.dpr", "MainForm.pas", "MainForm.dfm", "AboutBox.pas", "AboutBox.dfm"})
    CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE);
}

class IdeOpensWorkstation : public ::testing::Test {
 protected:
  void SetUp() override {
    dadorer::testing::SetPasswordHashIterations(1000);
    folder = zeztest::MakeTempFolder("ws ide");
    alice = folder + "\\alice";
    bea = folder + "\\bea";
    CopyExample(alice);
    CopyExample(bea);
    cvp = folder + "\\Demo.cvp";
    zeztest::SetWorkstationPath(zeztest::ExeFolder());
  }
  void TearDown() override {
    if (workstation.WaitForWindow(kTitle, 0))
      workstation.Kill();
    workstation.WaitForExit(10000);
    DeleteBinding(BindingKeyName(bea, "Demo"));
    zeztest::RemoveWorkstationKey();
    zeztest::RemoveTree(folder);
  }

  // Alice makes the project of her Delphi project's units, adds Bea, and
  // later checks in her edit of MainForm.pas with a comment.
  void AliceWorks() {
    ScmDadorer d(nullptr, "Demo", alice, "Demo.cvp", folder + "\\", "Alice", "alicepw", 1, 0, 0);
    ScmUser* user = d.CurrentUser();
    d.SetUseSecurity(nullptr, user, 1);
    d.AddUser(nullptr, user, "Bea", "beapw", 0, 0, 0);
    ScmSubproject* root = d.RootSubproject();
    for (const char* name :
         {"Demo.dpr", "MainForm.pas", "MainForm.dfm", "AboutBox.pas", "AboutBox.dfm"})
      ASSERT_TRUE(d.AddFile(nullptr, user, root, name, 1, "", "first", "", 0, 0, 0, 0, 0, 0, 0));
    ScmFile* unit = root->FindFileByName("MainForm.pas");
    ASSERT_TRUE(unit->LockForUser(nullptr, user, 0, "", 1));
    WriteFile(alice + "\\MainForm.pas", ReadFile(alice + "\\MainForm.pas") + kAliceLine + "\r\n");
    ASSERT_TRUE(unit->CheckInFile(nullptr, user, kScmReleaseLock, 0, 0, 0, 0, 0, kAliceComment, "",
                                  "", 0, ScmDateTime::Unset()));
  }

  std::string folder, alice, bea, cvp;
  OtherProcess workstation;
};

TEST_F(IdeOpensWorkstation, ABoundProjectsCorvidCommandShowsAColleaguesRevisionAndItsDiff) {
  AliceWorks();
  if (HasFatalFailure())
    return;
  // Bea's Delphi project was bound to the Corvid project when she joined it.
  WriteBinding(BindingKeyName(bea, "Demo"), "Dadorer Path", cvp);
  std::string script = folder + "\\bea.script";
  WriteFile(script, "project \"" + bea +
                        "\\Demo.dpr\"\n"
                        "expect \"Log On - Demo\" set 1026 Bea set 1003 beapw press IDOK\n"
                        "opened\n"
                        "corvid\n"
                        "shutdown\n");
  std::string out;
  EXPECT_EQ(RunIde(script, out), 0u) << out;
  EXPECT_NE(out.find("CDelCorvid done"), std::string::npos) << out;

  // The workstation is a process of its own, on the project the IDE had
  // open; it asks Bea's log-on, since it shares no credentials with the IDE.
  HWND logOn = workstation.WaitForWindow("Log On - Demo");
  ASSERT_TRUE(logOn) << "the workstation asked no log-on\n" << out;
  SetDlgItemTextA(logOn, IDC_LOGON_USER_NAME, "Bea");
  SetDlgItemTextA(logOn, IDC_LOGON_PASSWORD, "beapw");
  PostMessageA(logOn, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(logOn, IDOK)));

  HWND main = workstation.WaitForWindow(kTitle + " - ");
  ASSERT_TRUE(main) << "no workstation window";
  EXPECT_EQ(OtherProcess::Text(main), kTitle + " - " + cvp);
  HWND list = GetDlgItem(main, IDC_FILE_LIST);
  // The file list, once the last check-ins are read in.
  std::vector<std::string> unit;
  ASSERT_TRUE(OtherProcess::Poll(
      [&] {
        for (const auto& row : workstation.ListRows(list, kColComment + 1))
          if (row[kColName] == "MainForm.pas" && !row[kColLastUser].empty())
            unit = row;
        return !unit.empty();
      },
      30000))
      << "MainForm.pas is not listed with its last check-in";
  EXPECT_EQ(unit[kColRevision], "2");
  EXPECT_EQ(unit[kColLastUser], "Alice");
  EXPECT_EQ(unit[kColComment], kAliceComment);
  EXPECT_NE(workstation.StatusText(GetDlgItem(main, IDC_STATUS)).find("User: Bea"),
            std::string::npos);

  // Bea selects the unit and opens its history.
  int row = -1;
  auto rows = workstation.ListRows(list, 1);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i][0] == "MainForm.pas")
      row = static_cast<int>(i);
  ASSERT_GE(row, 0);
  workstation.SelectRows(list, {row});
  SetForegroundWindow(main);
  Shot(main, "ide-main");
  PostMessageA(main, WM_COMMAND, MAKEWPARAM(IDM_HISTORY, 0), 0);
  HWND history = workstation.WaitForWindow("History of MainForm.pas");
  ASSERT_TRUE(history) << "no history";
  HWND revisions = GetDlgItem(history, IDC_WS_REVISIONS);
  std::vector<std::vector<std::string>> shown;
  OtherProcess::Poll(
      [&] {
        shown = workstation.ListRows(revisions, 4);
        return shown.size() == 2;
      },
      10000);
  ASSERT_EQ(shown.size(), 2u);
  // Newest first: Alice's revision with her comment, then the first one.
  EXPECT_EQ(shown[0][0], "2");
  EXPECT_EQ(shown[0][1], "Alice");
  EXPECT_EQ(shown[0][3], kAliceComment);
  EXPECT_EQ(shown[1][0], "1");
  EXPECT_EQ(shown[1][3], "first");
  Shot(history, "ide-history");

  // Both revisions selected, Diff shows what Alice's revision changed.
  workstation.SelectRows(revisions, {0, 1});
  PostMessageA(history, WM_COMMAND, MAKEWPARAM(IDC_WS_DIFF, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(history, IDC_WS_DIFF)));
  HWND diff = workstation.WaitForWindow("Differences");
  ASSERT_TRUE(diff) << "no diff";
  EXPECT_EQ(OtherProcess::Text(GetDlgItem(diff, IDC_WS_DIFF_TITLE)),
            "MainForm.pas: revision 1 and revision 2    (1 line differs)");
  HWND lines = GetDlgItem(diff, IDC_WS_DIFF_LINES);
  std::vector<std::vector<std::string>> changed;
  int at = -1;
  auto all = workstation.ListRows(lines, 5);
  for (size_t i = 0; i < all.size(); ++i)
    if (!all[i][0].empty()) {
      changed.push_back(all[i]);
      at = static_cast<int>(i);
    }
  ASSERT_EQ(changed.size(), 1u);
  // Alice's line ends a long unit: the view opens where it is.
  int top = static_cast<int>(SendMessageA(lines, LVM_GETTOPINDEX, 0, 0));
  int page = static_cast<int>(SendMessageA(lines, LVM_GETCOUNTPERPAGE, 0, 0));
  EXPECT_TRUE(at >= top && at < top + page) << "line " << at << " not in " << top << "+" << page;
  EXPECT_EQ(changed[0][0], "+");
  EXPECT_EQ(changed[0][2], "");
  EXPECT_EQ(changed[0][4], kAliceLine);
  Shot(diff, "ide-diff");

  // Bea closes the windows; the workstation ends.
  PostMessageA(diff, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  PostMessageA(history, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  OtherProcess::Poll([&] { return !IsWindow(history); }, 10000);
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(workstation.WaitForExit(20000)) << "the workstation did not end";
}

}  // namespace
