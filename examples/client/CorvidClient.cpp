// corvid-client: what a workstation does with a server project, from the
// command line. Logs on to a project of a corvid-server over TCP, adds a
// working file to the project (or checks a changed one in), and prints the
// file's history as the server keeps it.
//   corvid-client --server ADDRESS --port PORT --project NAME --user NAME
//                 --password-file FILE --work DIR list|add FILE|checkin FILE COMMENT|history FILE
// The password is read from the first line of FILE, never from the command line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "dadorer/Dadorer.h"

namespace {

int Usage() {
  std::cerr << "usage: corvid-client --server ADDRESS --port PORT --project NAME --user NAME\n"
               "                     --password-file FILE --work DIR\n"
               "                     list | add FILE | checkin FILE COMMENT | history FILE\n";
  return 2;
}

// The file is opened as binary, so a line ending of \r\n reaches the code whole: getline drops the
// \n and the \r is cut here, and "secret\r\n" gives "secret". An empty file counts as unreadable,
// because getline then fails.
bool ReadPassword(const std::string& file, std::string& password) {
  std::ifstream in(file, std::ios::binary);
  if (!in || !std::getline(in, password))
    return false;
  if (!password.empty() && password.back() == '\r')
    password.pop_back();
  return true;
}

// Revisions come out in the order Revisions() gives them. An empty holder name is taken to mean
// that nobody has the lock.
void PrintHistory(ScmFile* f) {
  for (const ScmRevisionInfo& r : f->Revisions())
    std::cout << "revision " << r.number << " by " << r.author << ": " << r.comment << "\n";
  std::string lock = f->LockHolderName();
  std::cout << (lock.empty() ? "not locked" : "locked by " + lock) << "\n";
}

int Run(const std::vector<std::string>& args) {
  std::string address, port, project, user, passwordFile, work;
  std::size_t i = 0;
  // Options are taken in pairs until an argument does not begin with "--" or only one is left, so
  // i ends at the command. With "--port 5000 list", i goes from 0 to 2 and args[2] is the command.
  for (; i + 1 < args.size() && args[i].rfind("--", 0) == 0; i += 2) {
    const std::string& o = args[i];
    const std::string& v = args[i + 1];
    if (o == "--server")
      address = v;
    else if (o == "--port")
      port = v;
    else if (o == "--project")
      project = v;
    else if (o == "--user")
      user = v;
    else if (o == "--password-file")
      passwordFile = v;
    else if (o == "--work")
      work = v;
    else
      return Usage();
  }
  // The last test catches a line of options with no command after them. Past this point args[i]
  // exists and work is not empty, which args[i++] and work.back() below rely on.
  if (address.empty() || port.empty() || project.empty() || user.empty() || passwordFile.empty() ||
      work.empty() || i >= args.size())
    return Usage();
  if (work.back() != '/')
    work += '/';
  const std::string command = args[i++];
  std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());

  std::string password;
  if (!ReadPassword(passwordFile, password)) {
    std::cerr << "corvid-client: cannot read the password file " << passwordFile << "\n";
    return 2;
  }

  ScmServerConnection conn;
  conn.SetServerDescription("demo server");
  conn.SetServerName(address);
  // The name of the RPC protocol sequence for TCP/IP; the endpoint set next is then the port,
  // passed on as the text it was given as.
  conn.SetServerProtocol("ncacn_ip_tcp");
  conn.SetServerEndpoint(port);
  ScmNotify quiet("corvid-client", 3);

  // Listing asks the server itself and needs only conn, so it comes before any project is opened.
  // The project, user and password file must still be given, since they were checked above.
  if (command == "list") {
    std::vector<std::unique_ptr<ScmServerDadorer>> list;
    ScmDadorer::DadorersOnServer(conn, list);
    for (const auto& d : list)
      std::cout << d->ServerDadorerName() << "\n";
    return 0;
  }

  ScmDadorer dadorer(&quiet, ScmServerDadorer(project, project + ".cvp", conn), user, password);
  ScmUser* me = dadorer.CurrentUser();
  std::cout << "logged on to \"" << dadorer.EntityName() << "\" as " << user << "\n";
  ScmSubproject* root = dadorer.RootSubproject(&quiet);

  // Adding comes before the lookup below, because the file to add need not be in the project yet.
  // The commands after it work on a file found there.
  if (command == "add" && rest.size() == 1) {
    ScmFile* f = dadorer.AddFile(&quiet, me, root, rest[0], 0, work, "first revision", "", 0, 0, 0,
                                 0, 0, 0, 0);
    std::cout << "added " << f->EntityName() << "\n";
    PrintHistory(f);
    return 0;
  }
  ScmFile* f = rest.empty() ? nullptr : root->FindFileByName(rest[0]);
  if (!f) {
    std::cerr << "corvid-client: the project has no file named " << (rest.empty() ? "" : rest[0])
              << "\n";
    return 1;
  }
  if (command == "checkin" && rest.size() == 2) {
    // The lock is taken before the check-in. When it is not granted, the holder is named and
    // nothing is checked in; otherwise kScmReleaseLock below gives it up again as part of the
    // check-in.
    if (!f->LockForUser(&quiet, me, 0, "", 1)) {
      std::cout << f->EntityName() << " is locked by " << f->LockHolderName() << "\n";
      return 1;
    }
    std::cout << "locked " << f->EntityName() << "\n";
    f->CheckInFile(&quiet, me, kScmReleaseLock, 0, 0, 0, 0, 0, rest[1], "", "", 0, ScmDateTime());
    std::cout << "checked in " << f->EntityName() << " as revision " << f->TipRevisionNumber()
              << " and released the lock\n";
    PrintHistory(f);
    return 0;
  }
  if (command == "history" && rest.size() == 1) {
    PrintHistory(f);
    return 0;
  }
  return Usage();
}

}  // namespace

// The exit code is 0 when the command was done, 1 when it was refused or failed, and 2 for wrong
// usage or an unreadable password file.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return Run(args);
  } catch (ScmException* e) {
    std::cout << "refused: " << e->ErrorString() << "\n";
    e->Release();
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "corvid-client: " << e.what() << "\n";
    return 1;
  }
}
