// corvid-server: the daemon and its administration commands.
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#endif

#include "Server.h"
#include "Session.h"
#include "dadorer/ScmException.h"
#include "text/Text.h"
#include "remote/Scram.h"
#include "store/LocalRepository.h"

using namespace corvid::server;

namespace {

const char kUsage[] =
    "Usage:\n"
    "  corvid-server --version\n"
    "  corvid-server --root DIR --listen ADDRESS:PORT [--listen ADDRESS:PORT ...]\n"
    "                [--pipe NAME] [--require-encryption] [--allow-remote-create]\n"
    "                [--max-connections N] [--max-per-address N] [--max-per-network N]\n"
    "                [--idle-timeout SECONDS] [--port-file FILE]\n"
    "                [--logon-delay MS] [--logon-delay-cap MS] [--create-limit B,S,N]\n"
    "                [--max-set-operations N] [--max-set-bytes MB] [--request-memory MB]\n"
    "                [--keep-alive-ms MS]\n"
    "  corvid-server admin --root DIR list\n"
    "  corvid-server admin --root DIR show-key\n"
    "  corvid-server admin --root DIR create-project NAME --admin USER --password-file FILE\n"
    "                --working-dir DIR [--no-security] [--encrypt] [--description TEXT]\n"
    "  corvid-server admin --root DIR add-user PROJECT USER --password-file FILE "
    "[--administrator]\n"
    "  corvid-server admin --root DIR set-password PROJECT USER --password-file FILE\n"
    "  corvid-server admin --root DIR remove-project NAME\n"
    "\n"
    "--listen takes a numeric address: 127.0.0.1:4999, [::1]:4999, or 0.0.0.0:4999 for all.\n"
    "With --allow-remote-create, clients at one address, and on one network (IPv4 /24,\n"
    "IPv6 /64), may create B projects at once (default 20), then one every S seconds (3),\n"
    "and N in all (200); over the whole server 100 at once, then one a second.\n"
    "After a few failed log ons from an address or network or on an account, the next\n"
    "one waits: --logon-delay (default 1000 ms) at first, doubling up to --logon-delay-cap\n"
    "(60000); over the whole server, 100 failures at once, then two a second. An address\n"
    "that has logged on to an account before waits only for its own failures.\n"
    "Connections: at most --max-connections (256) in all, --max-per-address (32) from one\n"
    "address and --max-per-network (128) from one network; when one of these is full, the\n"
    "logged-on connection idle longest makes room for a new one. A logged-on connection\n"
    "idle for --idle-timeout seconds (600) is closed (the client reconnects when needed).\n"
    "A change set or a large revision comes in pieces kept in ROOT/spool until all of it\n"
    "has come; then it is applied whole or not at all. A set of more than\n"
    "--max-set-operations changes (default 100000) or a request of more than\n"
    "--max-set-bytes (default 8192 MB) is refused whole. --request-memory (default\n"
    "1024 MB) caps the memory that requests in flight hold, over all connections\n"
    "(a larger one waits until it can be alone). While a request runs, the client\n"
    "hears from the server every --keep-alive-ms (default 10000).\n"
    "A revision is at most 2048 MB.\n"
    "A password file holds the password on its first line (\"-\" reads standard input);\n"
    "passwords are never taken from the command line.\n"
    "The server's signing key (server.key in the root) is made at the first start;\n"
    "show-key prints its fingerprint, which clients pin on first contact.\n";

// A cursor over the arguments: `pos` is the next one not yet taken. Next moves past what it
// returns and throws when nothing is left, with `what` in the message, so "--root" as the last
// argument gives "missing folder after --root".
struct Args {
  std::vector<std::string> items;
  std::size_t pos = 0;
  bool More() const { return pos < items.size(); }
  std::string Next(const char* what) {
    if (!More())
      throw std::runtime_error(std::string("missing ") + what);
    return items[pos++];
  }
};

// User names compare as the engine compares them.
bool SameName(const std::string& a, const std::string& b) {
  return dadorer::text::EqualsNoCase(a, b);
}

std::atomic<bool> g_stop{false};

#ifdef _WIN32
// Must exist before OnConsoleEvent is registered, since the handler signals it. It is a
// manual-reset event and stays set, so Ctrl-C during start-up still ends the later wait.
HANDLE g_stopEvent = nullptr;
// Windows calls this on a thread of its own, so it only signals and leaves the stopping to the
// main thread. TRUE marks the event as handled: for Ctrl-C the default handler, which ends the
// process at once, does not run.
BOOL WINAPI OnConsoleEvent(DWORD) {
  g_stop = true;
  SetEvent(g_stopEvent);
  return TRUE;
}
#endif

int RunServer(Args& a) {
  ServerOptions o;
  std::string portFile;
  while (a.More()) {
    std::string opt = a.Next("option");
    if (opt == "--root")
      o.root = a.Next("folder after --root");
    else if (opt == "--listen") {
      std::string text = a.Next("ADDRESS:PORT after --listen"), address;
      std::uint16_t port = 0;
      if (!ParseListen(text, address, port))
        throw std::runtime_error("\"" + text + "\" is not ADDRESS:PORT");
      o.listen.emplace_back(address, port);
    } else if (opt == "--pipe") {
      std::string name = a.Next("name after --pipe");
      o.pipe = name.rfind("\\\\", 0) == 0 ? name : "\\\\.\\pipe\\" + name;
    } else if (opt == "--require-encryption")
      o.requireEncryption = true;
    else if (opt == "--allow-remote-create")
      o.allowRemoteCreate = true;
    else if (opt == "--create-limit") {
      // BURST,SECONDS,TOTAL
      std::string v = a.Next("BURST,SECONDS,TOTAL after --create-limit");
      unsigned burst = 0, seconds = 0, total = 0;
      char c1 = 0, c2 = 0;
      std::istringstream in(v);
      if (!(in >> burst >> c1 >> seconds >> c2 >> total) || c1 != ',' || c2 != ',' || burst == 0)
        throw std::runtime_error("--create-limit takes BURST,SECONDS,TOTAL");
      o.createBurst = burst;
      o.createIntervalMs = seconds * 1000;
      o.createPerAddress = total;
    } else if (opt == "--logon-delay")
      o.logOnDelayMs = static_cast<unsigned>(std::stoul(a.Next("milliseconds")));
    else if (opt == "--logon-delay-cap")
      o.logOnDelayCapMs = static_cast<unsigned>(std::stoul(a.Next("milliseconds")));
    else if (opt == "--max-connections")
      o.maxConnections = static_cast<unsigned>(std::stoul(a.Next("count")));
    else if (opt == "--max-set-operations")
      o.maxSetOperations = static_cast<std::uint32_t>(std::stoul(a.Next("count")));
    else if (opt == "--max-set-bytes")
      o.maxSetBytes = std::stoull(a.Next("megabytes")) << 20;
    else if (opt == "--keep-alive-ms")
      o.keepAliveMs = static_cast<unsigned>(std::stoul(a.Next("milliseconds")));
    else if (opt == "--request-memory")
      o.requestMemory = static_cast<std::size_t>(std::stoull(a.Next("megabytes")) << 20);
    else if (opt == "--max-per-address")
      o.maxPerAddress = static_cast<unsigned>(std::stoul(a.Next("count")));
    else if (opt == "--max-per-network")
      o.maxPerNetwork = static_cast<unsigned>(std::stoul(a.Next("count")));
    else if (opt == "--idle-timeout") {
      unsigned long seconds = std::stoul(a.Next("seconds after --idle-timeout"));
      if (seconds == 0 || seconds > 86400)
        throw std::runtime_error("--idle-timeout takes 1 to 86400 seconds");
      o.idleTimeoutMs = static_cast<unsigned>(seconds * 1000);
    } else if (opt == "--port-file")
      portFile = a.Next("file after --port-file");
    else
      throw std::runtime_error("unknown option " + opt);
  }
  if (o.root.empty())
    throw std::runtime_error("--root is required");
  if (o.listen.empty() && o.pipe.empty())
    throw std::runtime_error("give at least one --listen (or --pipe)");
#ifndef _WIN32
  if (!o.pipe.empty())
    throw std::runtime_error("named pipes are available on Windows only");
  // Signals go to the waiting main thread only, never to a worker.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // Each open project and each connection costs file handles: take all the
  // system allows this process (the open projects are sized from it).
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
#else
  g_stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#endif
  Server server(o);
  server.Start();
  if (!portFile.empty()) {
    // Written whole under another name, then renamed, so a reader never
    // sees half of it.
    std::string tmp = portFile + ".tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      for (auto p : server.Ports())
        out << p << "\n";
    }
    std::rename(tmp.c_str(), portFile.c_str());
  }
  server.Log("corvid-server ready, root " + o.root.string() + ", key " +
             server.Key().Fingerprint());
#ifndef _WIN32
  int sig = 0;
  sigwait(&set, &sig);
  server.Log(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
#else
  WaitForSingleObject(g_stopEvent, INFINITE);
  server.Log("stopping");
#endif
  if (!server.Stop()) {
    // A request that does not end must not keep the server from stopping;
    // the engine's transactions survive an end at any point.
    server.Log("stopped with requests still running");
    std::_Exit(0);
  }
  server.Log("stopped");
  return 0;
}

// The first administrator of a project, as whom the administration
// commands act.
dadorer::Actor AdminOf(dadorer::Repository& repo) {
  for (auto& u : repo.ReadUsers())
    if (u.administrator)
      return dadorer::Actor{u.id, u.name};
  // add-user and set-password both need an actor, so neither works on a project without an
  // administrator.
  throw std::runtime_error("the project has no administrator");
}

int RunAdmin(Args& a) {
  std::string root;
  if (a.More() && a.items[a.pos] == "--root") {
    a.pos++;
    root = a.Next("folder after --root");
  }
  if (root.empty())
    throw std::runtime_error("admin needs --root DIR first");
  std::string cmd = a.Next("an admin command");
  if (cmd == "show-key") {
    // Made here when the server has not started yet, so that its
    // fingerprint can be given to users before their first connection.
    std::cout << ServerKey::LoadOrCreate(root).Fingerprint() << "\n";
    return 0;
  }
  Catalog catalog(root);
  if (cmd == "list") {
    for (auto& p : catalog.Projects())
      std::cout << p.name << (p.encrypt ? "  (encrypted)" : "") << "\n";
    return 0;
  }
  if (cmd == "create-project") {
    std::string name = a.Next("project name");
    std::string user, passwordFile, workingDir, description;
    dadorer::ProjectRecord project;
    project.useSecurity = true;
    while (a.More()) {
      std::string opt = a.Next("option");
      if (opt == "--admin")
        user = a.Next("user after --admin");
      else if (opt == "--password-file")
        passwordFile = a.Next("file after --password-file");
      else if (opt == "--no-security")
        project.useSecurity = false;
      else if (opt == "--encrypt")
        project.encrypt = true;
      else if (opt == "--working-dir")
        project.defaultWorkingDir = a.Next("folder after --working-dir");
      else if (opt == "--description")
        project.description = a.Next("text after --description");
      else
        throw std::runtime_error("unknown option " + opt);
    }
    if (user.empty() || passwordFile.empty())
      throw std::runtime_error("create-project needs --admin and --password-file");
    if (project.defaultWorkingDir.empty())
      throw std::runtime_error(
          "create-project needs --working-dir: the clients' default working folder, "
          "as they write it (for example C:\\Work\\" +
          name + "\\)");
    std::string password = ReadPasswordFile(passwordFile);
    CreateHostedProject(catalog, name, name + ".cvp", project, user,
                        dadorer::remote::MakeScramVerifier(password));
    std::cout << "created project \"" << name << "\" with administrator \"" << user << "\"\n";
    return 0;
  }
  if (cmd == "remove-project") {
    std::string name = a.Next("project name");
    if (a.More())
      throw std::runtime_error("unknown option " + a.Next("option"));
    auto hosted = catalog.FindProject(name);
    if (!hosted)
      throw std::runtime_error("no project named \"" + name + "\"");
    RemoveHostedProject(catalog, *hosted);
    std::cout << "removed project \"" << hosted->name << "\"\n";
    return 0;
  }
  if (cmd == "add-user" || cmd == "set-password") {
    std::string projectName = a.Next("project name"), user = a.Next("user name");
    std::string passwordFile;
    bool administrator = false;
    while (a.More()) {
      std::string opt = a.Next("option");
      if (opt == "--password-file")
        passwordFile = a.Next("file after --password-file");
      else if (opt == "--administrator" && cmd == "add-user")
        administrator = true;
      else
        throw std::runtime_error("unknown option " + opt);
    }
    if (passwordFile.empty())
      throw std::runtime_error(cmd + " needs --password-file");
    auto hosted = catalog.FindProject(projectName);
    if (!hosted)
      throw std::runtime_error("no project named \"" + projectName + "\"");
    std::string password = ReadPasswordFile(passwordFile);
    auto repo = dadorer::OpenLocalRepository(hosted->path.string());
    dadorer::Actor admin = AdminOf(*repo);
    if (cmd == "add-user") {
      auto u = repo->AddUser(&admin, user, HostedUserPassword(), administrator, false);
      catalog.SetVerifier(hosted->id, u.name, dadorer::remote::MakeScramVerifier(password));
      std::cout << "added user \"" << u.name << "\" to \"" << hosted->name << "\"\n";
    } else {
      std::optional<dadorer::UserRecord> found;
      for (auto& u : repo->ReadUsers())
        if (SameName(u.name, user))
          found = u;
      if (!found)
        throw std::runtime_error("no user \"" + user + "\" in \"" + hosted->name + "\"");
      repo->SetPassword(admin, found->id, HostedUserPassword());
      catalog.SetVerifier(hosted->id, found->name, dadorer::remote::MakeScramVerifier(password));
      std::cout << "set the password of \"" << found->name << "\"\n";
    }
    return 0;
  }
  throw std::runtime_error("unknown admin command " + cmd);
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i)
    a.items.emplace_back(argv[i]);
  if (a.items.empty() || a.items[0] == "--help" || a.items[0] == "-h") {
    std::cout << kUsage;
    return a.items.empty() ? 2 : 0;
  }
  if (a.items[0] == "--version") {
    std::cout << "corvid-server " CORVID_VERSION "\n";
    return 0;
  }
  try {
    if (a.items[0] == "admin") {
      a.pos = 1;
      return RunAdmin(a);
    }
    return RunServer(a);
  } catch (ScmException* e) {
    std::cerr << "corvid-server: " << e->ErrorString() << "\n";
    e->Release();
  } catch (const std::exception& e) {
    std::cerr << "corvid-server: " << e.what() << "\n\n" << kUsage;
  }
  return 1;
}
