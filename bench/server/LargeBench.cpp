// Large content through corvid-server over loopback: a file of 1 GiB (by
// default) checked in and checked out, in the clear and encrypted, timed
// beside the same bytes sent over a plain loopback TCP socket; the peak
// resident memory of the client (this process, each run in a child of its
// own) and of the server (a process of its own) above their idle sizes, for
// the check-in and the check-out each; and
// the slowest status answer another member got while the transfers ran.
// Prints each figure beside its target.
//
// The client's idle size is taken before the content is made: the content
// the caller hands to a check-in (and gets back from a check-out) counts.
//
// Usage: server_large_bench [--mb N] [--no-compression]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "dadorer/ScmException.h"
#include "remote/Crypto.h"
#include "remote/RemoteRepository.h"
#include "remote/Scram.h"
#include "remote/Transport.h"
#include "store/Repository.h"

extern char** environ;

using namespace dadorer;
using dadorer::remote::CreateRemoteRepository;
using dadorer::remote::OpenRemoteRepository;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using benchsupport::Die;
using benchsupport::Try;

namespace {

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// "VmRSS" or "VmHWM" of a process, in bytes.
std::uint64_t Memory(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0)
      return std::strtoull(line.c_str() + std::strlen(field) + 1, nullptr, 10) * 1024;
  return 0;
}
// Starts a process's peak anew at its size now.
void ResetPeak(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

std::string Content(std::size_t n) {
  // A binary file: random bytes, with runs that compress.
  std::string out(n, '\0');
  std::mt19937_64 rng(1);
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::uint64_t v = (i / 4096) % 3 == 0 ? 0 : rng();
    std::memcpy(&out[i], &v, 8);
  }
  return out;
}

// The same bytes over a plain loopback socket, in pieces of 1 MiB.
double PlainSocketSeconds(std::size_t n) {
  std::atomic<bool> stop{false};
  remote::TcpListener listener("127.0.0.1", 0);
  std::string piece(1u << 20, 'x');
  std::thread reader([&] {
    auto s = listener.Accept(stop);
    std::vector<char> buf(1u << 20);
    std::size_t got = 0;
    while (got < n) {
      std::size_t k = s->Read(buf.data(), buf.size());
      if (!k)
        break;
      got += k;
    }
  });
  auto c = remote::ConnectTcp("127.0.0.1", listener.Port());
  auto t0 = Clock::now();
  for (std::size_t sent = 0; sent < n; sent += piece.size())
    c->WriteAll(piece.data(), std::min(piece.size(), n - sent));
  reader.join();
  return Seconds(Clock::now() - t0);
}

struct Server {
  pid_t pid = 0;
  std::uint16_t port = 0;
};

Server StartServer(const fs::path& root) {
  fs::create_directories(root);
  fs::path portFile = root / "port";
  std::vector<std::string> args = {
      CORVID_SERVER_EXE, "--root",      (root / "srv").string(), "--listen",
      "127.0.0.1:0",     "--port-file", portFile.string(),       "--allow-remote-create"};
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, (root / "server.log").c_str(), O_WRONLY | O_CREAT, 0600);
  Server s;
  if (posix_spawn(&s.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
    Die("cannot start corvid-server");
  posix_spawn_file_actions_destroy(&fa);
  for (int i = 0; i < 300 && !fs::exists(portFile); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(portFile);
  unsigned p = 0;
  if (!(in >> p))
    Die("corvid-server did not report its port");
  s.port = static_cast<std::uint16_t>(p);
  return s;
}

ScmServerDadorer Where(std::uint16_t port, const std::string& name) {
  ScmServerConnection c;
  c.SetServerDescription("bench");
  c.SetServerName("127.0.0.1");
  c.SetServerProtocol("ncacn_ip_tcp");
  c.SetServerEndpoint(std::to_string(port));
  return ScmServerDadorer(name, name + ".cvp", c);
}

// What one run measured, passed from the child that ran the client.
struct Figures {
  double checkIn = 0, checkOut = 0;
  std::uint64_t clientIdle = 0, clientPeakIn = 0, clientPeakOut = 0;
  std::uint64_t serverIdle = 0, serverPeakIn = 0, serverPeakOut = 0;
  double statusMaxMs = 0;
  int ok = 0;
};

// Another member asks for the status (serial and file list) every 20 ms
// while `busy` holds, keeping the slowest answer.
class StatusWatcher {
 public:
  StatusWatcher(std::uint16_t port, const std::string& project) {
    repo_ = Try("second member",
                [&] { return OpenRemoteRepository(Where(port, project), "bea", "pw"); });
    root_ = repo_->ReadSubprojects(0).at(0).id;
    thread_ = std::thread([this] {
      while (!stop_) {
        auto t0 = Clock::now();
        Try("status", [&] {
          repo_->CurrentSerial();
          repo_->ReadFiles(root_);
          return 0;
        });
        double ms = Seconds(Clock::now() - t0) * 1000;
        double was = worst_.load();
        while (ms > was && !worst_.compare_exchange_weak(was, ms)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~StatusWatcher() {
    stop_ = true;
    thread_.join();
  }
  double WorstMs() const { return worst_; }

 private:
  std::unique_ptr<Repository> repo_;
  std::int64_t root_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<double> worst_{0};
  std::thread thread_;
};

bool g_compress = true;

Figures RunClient(const Server& server, const std::string& project, bool encrypt,
                  std::size_t size) {
  remote::SetVerifierIterationsForTests(remote::kMinScramIterations);
  Figures f;
  ProjectRecord p;
  p.name = project;
  p.defaultWorkingDir = "C:\\Work\\" + project + "\\";
  p.useSecurity = true;
  p.encrypt = encrypt;
  p.useCompression = g_compress;
  auto repo = Try("create", [&] {
    return CreateRemoteRepository(Where(server.port, project), p, "admin", "pw");
  });
  UserRecord admin;
  for (auto& u : repo->ReadUsers())
    admin = u;
  Actor actor{admin.id, admin.name};
  repo->AddUser(&actor, "bea", "pw", false, false);
  StatusWatcher watcher(server.port, project);
  f.clientIdle = Memory(getpid(), "VmRSS");
  ResetPeak(getpid());
  f.serverIdle = Memory(server.pid, "VmRSS");
  ResetPeak(server.pid);
  FileRecord file;
  file.subprojectId = repo->ReadSubprojects(0).at(0).id;
  file.name = "Setup.exe";
  std::int64_t id = 0;
  {
    NewRevision rev;
    rev.content = Content(size);
    rev.comment = "bench";
    auto t0 = Clock::now();
    id = Try("check in", [&] { return repo->AddFile(actor, file, rev, false).file.id; });
    f.checkIn = Seconds(Clock::now() - t0);
  }
  f.clientPeakIn = Memory(getpid(), "VmHWM");
  ResetPeak(getpid());
  f.serverPeakIn = Memory(server.pid, "VmHWM");
  ResetPeak(server.pid);
  {
    auto t0 = Clock::now();
    std::string back = Try("check out", [&] { return repo->ReadRevisionContent(id, 1); });
    f.checkOut = Seconds(Clock::now() - t0);
    // The peak before the copy made here to compare with.
    f.clientPeakOut = Memory(getpid(), "VmHWM");
    f.serverPeakOut = Memory(server.pid, "VmHWM");
    f.ok = back.size() == size && back == Content(size);
  }
  f.statusMaxMs = watcher.WorstMs();
  return f;
}

void Line(const char* what, double value, const char* unit, double target, const char* cmp) {
  bool met = std::strcmp(cmp, "<=") == 0 ? value <= target : value >= target;
  std::printf("  %-50s %10.2f %-4s target %s %.2f %s  %s\n", what, value, unit, cmp, target, unit,
              met ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  benchsupport::ProgramName() = "server_large_bench";
  std::size_t mb = 1024;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc)
      mb = std::strtoul(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--no-compression") == 0)
      g_compress = false;
    else
      Die(std::string("unknown option ") + argv[i]);
  }
  const std::size_t size = mb << 20;
  remote::InitCrypto();
  remote::InitSockets();
  signal(SIGPIPE, SIG_IGN);
  fs::path root = fs::temp_directory_path() / ("corvid-large-bench-" + std::to_string(getpid()));
  fs::create_directories(root);
  double plain = PlainSocketSeconds(size);
  std::printf("large content through corvid-server, %zu MiB over loopback, compression %s\n", mb,
              g_compress ? "on (the project's default)" : "off");
  std::printf("  plain loopback socket, same bytes: %.2f s\n", plain);
  const double kMiB = 1024.0 * 1024.0;
  bool all = true;
  for (bool encrypt : {false, true}) {
    Server server = StartServer(root / (encrypt ? "sealed" : "clear"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The client in a child of its own, so its peak is its own.
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
      Die("pipe");
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
      close(pipeFd[0]);
      Figures f = RunClient(server, encrypt ? "Sealed" : "Clear", encrypt, size);
      if (write(pipeFd[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f))
        _exit(2);
      _exit(0);
    }
    close(pipeFd[1]);
    Figures f{};
    ssize_t got = read(pipeFd[0], &f, sizeof f);
    close(pipeFd[0]);
    waitpid(child, nullptr, 0);
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    if (got != static_cast<ssize_t>(sizeof f) || !f.ok)
      Die(std::string(encrypt ? "encrypted" : "clear") + " run failed");
    const double limit = encrypt ? 3.0 : 2.0;
    std::printf("%s: check-in %.2f s, check-out %.2f s (content byte-identical)\n",
                encrypt ? "encrypted" : "clear", f.checkIn, f.checkOut);
    Line("check-in / plain socket", f.checkIn / plain, "x", limit, "<=");
    Line("check-out / plain socket", f.checkOut / plain, "x", limit, "<=");
    Line("client peak above idle, check-in",
         (static_cast<double>(f.clientPeakIn) - f.clientIdle) / kMiB, "MiB", 64, "<=");
    Line("client peak above idle, check-out",
         (static_cast<double>(f.clientPeakOut) - f.clientIdle) / kMiB, "MiB", 64, "<=");
    // What the library holds beside the content its caller holds anyway.
    Line("client peak above idle and the content, check-in",
         (static_cast<double>(f.clientPeakIn) - f.clientIdle - size) / kMiB, "MiB", 64, "<=");
    Line("client peak above idle and the content, check-out",
         (static_cast<double>(f.clientPeakOut) - f.clientIdle - size) / kMiB, "MiB", 64, "<=");
    Line("server peak above idle, check-in",
         (static_cast<double>(f.serverPeakIn) - f.serverIdle) / kMiB, "MiB", 64, "<=");
    Line("server peak above idle, check-out",
         (static_cast<double>(f.serverPeakOut) - f.serverIdle) / kMiB, "MiB", 64, "<=");
    Line("another member's slowest status", f.statusMaxMs, "ms", 100, "<=");
    all = all && f.checkIn / plain <= limit && f.checkOut / plain <= limit && f.statusMaxMs <= 100;
  }
  fs::remove_all(root);
  return 0;
}
