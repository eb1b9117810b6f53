// One user's process for the two-user tests (two_users.sh runs two of
// them at once, each in a Wine prefix of its own as on two machines): opens
// the shared project file as one user, on the working folder of this
// machine, and works the file dialogs through the dialog driver. Every
// message box is answered and printed, so that the script can check what
// the user saw.
//
//   fileops_user make <project file> <working folder>
//   fileops_user checkout <project file> <working folder> <user> <lock 0|1>
//   fileops_user lock <project file> <working folder> <user> <file>
//   fileops_user list <project file> <working folder> <user>
//   fileops_user edit-checkin <project file> <working folder> <user> <file> <go file>
//   fileops_user create <project file> <working folder>   (an empty project)
//   fileops_user report <project file> <working folder> <user>
//
// The users are "Admin" (password "one") and "Bea" (password "two"). A
// project file written "server:PORT:NAME" is the project NAME on the
// corvid-server at 127.0.0.1:PORT instead (made by the server's admin
// command with "Admin" as its administrator; make then adds Bea).
#include <windows.h>

#include <dadorer/ScmTesting.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "UiDriver.h"
#include "fileops/CheckInFilesDialog.h"
#include "fileops/CheckOutFilesDialog.h"
#include "fileops/Lookups.h"
#include "res/fileops_res.h"
#include "session/DadorerFileList.h"
#include "session/Globals.h"
#include "session/IntegrationApp.h"

namespace {

const char* const kFiles[] = {"Demo.dpr", "Unit1.pas",       "Unit1.dfm",
                              "Data.pas", "Forms\\Main.pas", "Forms\\Main.dfm"};

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Flat(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n')
      c = ' ';
  return text;
}

bool WriteText(const std::string& path, const std::string& text, bool append = false) {
  HANDLE out = CreateFileA(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, 0, nullptr,
                           append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(out);
  return true;
}

void ListFiles(const std::string& work) {
  g_pDadorerFileList->Empty();
  for (const char* f : kFiles)
    g_pDadorerFileList->Append(work + "\\" + f);
}

// Every message box: printed, then answered with its first button (OK, Yes).
void AnswerBoxes(ui::Driver& driver) {
  driver.SetFailureSink([](const std::string& what) { Say("driver failure: " + Flat(what)); });
  driver.Allow(ui::Match::Box(), [](ui::Window& b) {
    Say("box: " + Flat(b.MessageText()));
    b.Answer(b.ButtonIds().front());
  });
}

bool IsServer(const std::string& locator) {
  return locator.rfind("server:", 0) == 0;
}

// The project of a "server:PORT:NAME" locator, logged on as `user`.
ScmDadorer* OpenServerProject(const std::string& locator, const std::string& user) {
  size_t colon = locator.find(':', 7);
  ScmServerConnection connection;
  connection.SetServerDescription("test server");
  connection.SetServerName("127.0.0.1");
  connection.SetServerProtocol("ncacn_ip_tcp");
  connection.SetServerEndpoint(locator.substr(7, colon - 7));
  std::string name = locator.substr(colon + 1);
  std::vector<std::unique_ptr<ScmServerDadorer>> list;
  ScmDadorer::DadorersOnServer(connection, list);
  for (const auto& sd : list)
    if (sd->ServerDadorerName() == name)
      return new ScmDadorer(nullptr, *sd, user, user == "Bea" ? "two" : "one");
  ThrowScmException(kScmErrNotFound, "no project " + name + " on the server");
}

bool Open(const std::string& projectFile, const std::string& user) {
  try {
    if (IsServer(projectFile)) {
      ScmDadorer* project = OpenServerProject(projectFile, user);
      g_pSession->SetProject(project, project->CurrentUser());
      return true;
    }
    auto* project = new ScmDadorer(nullptr, projectFile);
    ScmUser* who = project->Login(nullptr, user, user == "Bea" ? "two" : "one");
    g_pSession->SetProject(project, who);
    return true;
  } catch (ScmException* e) {
    Say("error: " + e->ErrorString());
    e->Release();
    return false;
  }
}

void CheckOnly(FileListDialog& dialog, const std::string& name) {
  for (int i = 0; i < dialog.m_fileListBox.Count(); ++i)
    dialog.m_fileListBox.SetCheck(i, dialog.m_fileListBox.Text(i) == name);
}

// The files of the project that hold a revision, each with its count.
void SayRevisions(const std::string& work) {
  g_pSession->m_pDadorer->PollForChanges(nullptr, 0);
  for (const char* f : kFiles) {
    ScmFile* file = FindDadorerFile(g_pSession, work + "\\" + f);
    Say(std::string("revisions ") + f + " " +
        (file ? std::to_string(file->RevisionCount()) : "none") + " lock " +
        (file && !file->LockHolderName().empty() ? file->LockHolderName() : "-"));
  }
}

int Make(const std::string& projectFile, const std::string& work) {
  CreateDirectoryA(work.c_str(), nullptr);
  CreateDirectoryA((work + "\\Forms").c_str(), nullptr);
  for (const char* f : kFiles)
    WriteText(work + "\\" + f, std::string("first text of ") + f + "\r\n");
  ScmDadorer* project = nullptr;
  if (IsServer(projectFile)) {
    if (!Open(projectFile, "Admin"))
      return 1;
    project = g_pSession->m_pDadorer;
  } else {
    size_t slash = projectFile.rfind('\\');
    project = new ScmDadorer(nullptr, "Demo", work, projectFile.substr(slash + 1),
                             projectFile.substr(0, slash + 1), "Admin", "one", 1, 0, 0);
    g_pSession->SetProject(project, project->CurrentUser());
  }
  project->AddUser(nullptr, project->CurrentUser(), "Bea", "two", 0, 0, 0);
  ListFiles(work);
  CheckInFilesDialog dialog(*g_pSession, *g_pDadorerFileList, nullptr);
  ui::Driver driver;
  AnswerBoxes(driver);
  driver.Expect(ui::Match::Template(IDD_CHECK_IN_FILES), [&](ui::Window& w) {
    ui::Driver nested;
    nested.Expect(ui::Match::Template(IDD_YES_TO_ALL_PROMPT),
                  [](ui::Window& q) { q.Click(IDC_YES_TO_ALL); });
    w.Click(IDOK);
    w.Click(IDCANCEL);
  });
  dialog.Run();
  SayRevisions(work);
  return 0;
}

int CheckOut(const std::string& work, bool lock) {
  ListFiles(work);
  CheckOutFilesDialog dialog(*g_pSession, *g_pDadorerFileList, nullptr);
  ui::Driver driver;
  AnswerBoxes(driver);
  driver.Expect(ui::Match::Template(IDD_CHECK_OUT_FILES), [&](ui::Window& w) {
    w.Check(IDC_CHECKOUT_LOCK, lock);
    w.Click(IDC_CHECKOUT_SELECT_ALL);
    w.Click(IDOK);
    w.Click(IDCANCEL);
  });
  dialog.Run();
  Say("checked out " + std::to_string(dialog.CheckedOutCount));
  SayRevisions(work);
  return 0;
}

int Lock(const std::string& work, const std::string& name) {
  ListFiles(work);
  CheckInFilesDialog dialog(*g_pSession, *g_pDadorerFileList, nullptr);
  ui::Driver driver;
  AnswerBoxes(driver);
  driver.Expect(ui::Match::Template(IDD_CHECK_IN_FILES), [&](ui::Window& w) {
    CheckOnly(dialog, name);
    w.Click(IDC_FILES_LOCK);
    w.Click(IDCANCEL);
  });
  dialog.Run();
  for (const std::string& n : dialog.HandBackList)
    Say("locked " + n);
  SayRevisions(work);
  return 0;
}

int List(const std::string& work) {
  ListFiles(work);
  CheckOutFilesDialog dialog(*g_pSession, *g_pDadorerFileList, nullptr);
  ui::Driver driver;
  AnswerBoxes(driver);
  driver.Expect(ui::Match::Template(IDD_CHECK_OUT_FILES), [&](ui::Window& w) {
    for (int i = 0; i < dialog.m_fileListBox.Count(); ++i)
      Say("listed " + dialog.m_fileListBox.Text(i) +
          (dialog.m_fileListBox.Check(i) ? " checked" : " unchecked"));
    w.Click(IDCANCEL);
  });
  dialog.Run();
  return 0;
}

// Changes a file, waits until the go file appears (the other user's
// process waits for the same one), then presses Check In on it.
int EditCheckIn(const std::string& work, const std::string& name, const std::string& go) {
  std::string path = work + "\\" + name;
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  WriteText(path, "changed by " + g_pSession->m_pUser->EntityName() + "\r\n", true);
  ListFiles(work);
  CheckInFilesDialog dialog(*g_pSession, *g_pDadorerFileList, nullptr);
  ui::Driver driver;
  AnswerBoxes(driver);
  driver.Expect(ui::Match::Template(IDD_CHECK_IN_FILES), [&](ui::Window& w) {
    CheckOnly(dialog, FileNameOf(name));
    for (DWORD until = GetTickCount() + 30000;
         GetFileAttributesA(go.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount() < until;)
      Sleep(5);
    w.Click(IDOK);
    w.Click(IDCANCEL);
  });
  dialog.Run();
  Say("pressed Check In on " + name);
  SayRevisions(work);
  return 0;
}

// Every file of the project, subproject by subproject: its path under the
// working folder, its revision count and its lock holder.
void SayTree(ScmSubproject* sub, const std::string& work) {
  for (ScmFile* f : sub->Files()) {
    std::string path = f->WorkingFilePath();
    if (path.compare(0, work.size() + 1, work + "\\") == 0)
      path = path.substr(work.size() + 1);
    std::string holder = f->LockHolderName();
    Say("file " + path + " " + std::to_string(f->RevisionCount()) + " lock " +
        (holder.empty() ? "-" : holder));
  }
  for (ScmSubproject* child : sub->Children())
    SayTree(child, work);
}

int Create(const std::string& projectFile, const std::string& work) {
  size_t slash = projectFile.rfind('\\');
  ScmDadorer project(nullptr, "Demo", work, projectFile.substr(slash + 1),
                     projectFile.substr(0, slash + 1), "Admin", "one", 1, 0, 0);
  project.AddUser(nullptr, project.CurrentUser(), "Bea", "two", 0, 0, 0);
  Say("created " + projectFile);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    Say("usage: fileops_user make|checkout|lock|list|edit-checkin <project file> <folder> ...");
    return 2;
  }
  dadorer::testing::SetPasswordHashIterations(1000);
  StartLibrary(GetModuleHandleA(nullptr));
  std::string command = argv[1], projectFile = argv[2], work = argv[3];
  if (command == "make")
    return Make(projectFile, work);
  if (command == "create")
    return Create(projectFile, work);
  if (argc < 5 || !Open(projectFile, argv[4]))
    return 1;
  int result = 2;
  if (command == "checkout" && argc > 5)
    result = CheckOut(work, argv[5][0] == '1');
  else if (command == "lock" && argc > 5)
    result = Lock(work, argv[5]);
  else if (command == "list")
    result = List(work);
  else if (command == "report") {
    SayTree(g_pSession->m_pDadorer->RootSubproject(), work);
    result = 0;
  } else if (command == "edit-checkin" && argc > 6)
    result = EditCheckIn(work, argv[5], argv[6]);
  g_pSession->Close();
  return result;
}
