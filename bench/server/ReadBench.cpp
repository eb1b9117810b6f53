// Readers and writers on one server project: status (a file's record and its
// history, as a client asks when it shows a file) from 1 client and then from
// N clients at once, each on its own connection; then check-ins from 1 and
// from N clients, each on a file of its own; then the same in change sets
// of 10 check-ins (a press of Check In with 10 files), counted per check-in.
// Prints the throughput of each and the ratio of N clients to one.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Server.h"
#include "BenchSupport.h"
#include "dadorer/ScmException.h"
#include "remote/RemoteRepository.h"
#include "store/Repository.h"

using namespace dadorer;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using benchsupport::Die;
using benchsupport::Try;

namespace {

// Each line carries the round, so two rounds of one client differ in all 40 lines while the size
// stays nearly the same.
std::string Content(int client, int round) {
  std::string s = "unit Client" + std::to_string(client) + ";\n";
  for (int i = 0; i < 40; ++i)
    s += "  // line " + std::to_string(i) + " of round " + std::to_string(round) + "\n";
  return s + "end.\n";
}

constexpr int kPerSet = 10;

struct Setup {
  ScmServerDadorer sd;
  Actor actor;
  std::vector<std::int64_t> files;
  std::vector<std::vector<std::int64_t>> setFiles;  // per client, kPerSet files
};

// Runs `clients` threads, each with its own session, doing `op(repo, client,
// round)` for `seconds`; returns operations per second.
template <class Op>
double Run(const Setup& s, int clients, double seconds, Op op) {
  // Opening a session is kept out of the measurement: each thread reports in ready once connected,
  // then spins on go until all of them are there.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, stop{false};
  std::atomic<long> done{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      auto repo =
          Try("open", [&] { return remote::OpenRemoteRepository(s.sd, "bench", "bench-pw"); });
      ready++;
      while (!go)
        std::this_thread::yield();
      // Counted locally and added to done once at the end, so the clients do not contend for a
      // shared counter while they are timed.
      long n = 0;
      while (!stop) {
        Try("operation", [&] {
          op(*repo, c, static_cast<int>(n));
          return 0;
        });
        ++n;
      }
      done += n;
    });
  while (ready < clients)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto start = Clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads)
    t.join();
  // The clock is read after the joins, because operations under way when stop was set are finished
  // and counted. If a run of 3 s has its last one end at 3.1 s, the total is divided by 3.1.
  return done / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  benchsupport::ProgramName() = "server_read_bench";
  int clients = 10;
  double seconds = 3;
  std::string what = "both";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--clients" && i + 1 < argc)
      clients = std::clamp(std::atoi(argv[++i]), 2, 200);
    else if (a == "--seconds" && i + 1 < argc)
      seconds = std::clamp(std::atof(argv[++i]), 0.5, 60.0);
    else if (a == "--only" && i + 1 < argc)
      what = argv[++i];
    else
      Die("usage: server_read_bench [--clients N] [--seconds S] [--only status|check-in]");
  }
  fs::path dir = fs::temp_directory_path() / ("corvid-read-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    corvid::server::ServerOptions options;
    options.root = dir / "srv";
    options.listen = {{"127.0.0.1", 0}};
    options.maxConnections = static_cast<unsigned>(clients + 16);
    options.allowRemoteCreate = true;
    corvid::server::Server server(options, [](const std::string&) {});
    server.Start();
    ScmServerConnection conn;
    conn.SetServerDescription("bench");
    conn.SetServerName("127.0.0.1");
    conn.SetServerProtocol("ncacn_ip_tcp");
    conn.SetServerEndpoint(std::to_string(server.Ports().at(0)));
    Setup s{ScmServerDadorer("Bench", "Bench.cvp", conn), {}, {}, {}};
    ProjectRecord project;
    project.name = "Bench";
    project.defaultWorkingDir = "C:\\Bench\\";
    project.useSecurity = true;
    auto admin = Try("create", [&] {
      return remote::CreateRemoteRepository(s.sd, project, "bench", "bench-pw");
    });
    s.actor = Actor{admin->ReadUsers().at(0).id, "bench"};
    std::int64_t root = admin->ReadSubprojects(0).at(0).id;
    for (int c = 0; c < clients; ++c) {
      FileRecord f;
      f.subprojectId = root;
      f.name = "Client" + std::to_string(c) + ".pas";
      NewRevision r;
      r.content = Content(c, -1);
      std::int64_t id = Try("add", [&] { return admin->AddFile(s.actor, f, r, false).file.id; });
      for (int k = 0; k < 20; ++k) {  // a short history to read
        NewRevision rev;
        rev.content = Content(c, k);
        Try("check-in", [&] { return admin->CheckIn(s.actor, id, rev, LockChange::Leave); });
      }
      s.files.push_back(id);
      s.setFiles.emplace_back();
      for (int k = 0; k < kPerSet; ++k) {
        f.name = "Client" + std::to_string(c) + "Set" + std::to_string(k) + ".pas";
        s.setFiles.back().push_back(
            Try("add", [&] { return admin->AddFile(s.actor, f, r, false).file.id; }));
      }
    }
    auto status = [&](Repository& repo, int c, int) {
      repo.ReadFile(s.files[c]);
      repo.ReadRevisions(s.files[c]);
    };
    auto checkIn = [&](Repository& repo, int c, int n) {
      NewRevision rev;
      rev.content = Content(c, 1000 + n);
      repo.CheckIn(s.actor, s.files[c], rev, LockChange::Leave);
    };
    if (what != "check-in") {
      double s1 = Run(s, 1, seconds, status);
      double sn = Run(s, clients, seconds, status);
      std::printf("status     1 client %8.0f/s   %d clients %8.0f/s   ratio %.2f\n", s1, clients,
                  sn, sn / s1);
    }
    auto setCheckIn = [&](Repository& repo, int c, int n) {
      repo.BeginChangeSet();
      for (std::int64_t id : s.setFiles[c]) {
        NewRevision rev;
        rev.content = Content(c, 1000 + n);
        repo.CheckIn(s.actor, id, rev, LockChange::Leave);
      }
      repo.CommitChangeSet();
    };
    if (what != "status") {
      double c1 = Run(s, 1, seconds, checkIn);
      double cn = Run(s, clients, seconds, checkIn);
      std::printf("check-in   1 client %8.0f/s   %d clients %8.0f/s   ratio %.2f\n", c1, clients,
                  cn, cn / c1);
      double k1 = kPerSet * Run(s, 1, seconds, setCheckIn);
      double kn = kPerSet * Run(s, clients, seconds, setCheckIn);
      std::printf("check-in in sets of %d   1 client %8.0f/s   %d clients %8.0f/s   ratio %.2f\n",
                  kPerSet, k1, clients, kn, kn / k1);
    }
    admin.reset();
    server.Stop();
  }
  fs::remove_all(dir);
  return 0;
}
