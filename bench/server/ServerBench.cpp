// Load on a corvid-server over loopback: N concurrent clients, each running
// a fixed number of operations (status, lock, check-in of a small file,
// unlock, in turn) on a file of its own; then the same check-in timed
// against a local project and against the server with no other load.
// Prints throughput, p50/p99 latencies, the remote/local check-in ratio, and
// checks that every change arrived exactly once.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Server.h"
#include "BenchSupport.h"
#include "dadorer/ScmException.h"
#include "remote/Crypto.h"
#include "remote/RemoteRepository.h"
#include "store/LocalRepository.h"
#include "store/Repository.h"

using namespace dadorer;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using benchsupport::Die;
using benchsupport::Try;

namespace {

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Takes v by value because it sorts it. The rank is rounded to the nearest index, with no
// interpolation: for 200 values, p 0.5 gives 99.5 + 0.5, index 100, and p 0.99 gives 197.51, index
// 197. An empty set gives 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(p * (v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// The text depends only on client and round, so the check after the load can rebuild what was sent
// instead of keeping it.
std::string Content(int client, int round) {
  std::string s = "unit Client" + std::to_string(client) + ";\n";
  for (int i = 0; i < 40; ++i)
    s += "  // line " + std::to_string(i) + " of round " + std::to_string(round) + "\n";
  return s + "end.\n";
}

}  // namespace

int main(int argc, char** argv) {
  benchsupport::ProgramName() = "server_bench";
  int clients = 50, ops = 200, deadlineSeconds = 600;
  bool encrypt = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--clients" && i + 1 < argc)
      clients = std::atoi(argv[++i]);
    else if (a == "--ops" && i + 1 < argc)
      ops = std::atoi(argv[++i]);
    else if (a == "--deadline" && i + 1 < argc)
      deadlineSeconds = std::atoi(argv[++i]);
    else if (a == "--encrypt")
      encrypt = true;
    else
      Die("usage: server_bench [--clients N] [--ops N] [--deadline SECONDS] [--encrypt]");
  }
  clients = std::clamp(clients, 1, 500);
  ops = std::clamp(ops / 4 * 4, 4, 100000);
  const int rounds = ops / 4;

  fs::path dir = fs::temp_directory_path() / ("corvid-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);

  corvid::server::ServerOptions options;
  options.root = dir / "srv";
  options.listen = {{"127.0.0.1", 0}};
  options.maxConnections = static_cast<unsigned>(clients + 16);
  options.allowRemoteCreate = true;
  corvid::server::Server server(options, [](const std::string&) {});
  server.Start();
  std::uint16_t port = server.Ports().at(0);

  ScmServerConnection conn;
  conn.SetServerDescription("bench");
  conn.SetServerName("127.0.0.1");
  conn.SetServerProtocol("ncacn_ip_tcp");
  conn.SetServerEndpoint(std::to_string(port));
  ScmServerDadorer sd("Bench", "Bench.cvp", conn);
  ProjectRecord project;
  project.name = "Bench";
  project.defaultWorkingDir = "C:\\Bench\\";
  project.useSecurity = true;
  project.encrypt = encrypt;
  auto admin = Try(
      "create", [&] { return remote::CreateRemoteRepository(sd, project, "bench", "bench-pw"); });
  Actor actor{admin->ReadUsers().at(0).id, "bench"};
  std::int64_t root = admin->ReadSubprojects(0).at(0).id;
  std::vector<std::int64_t> files;
  for (int c = 0; c < clients; ++c) {
    FileRecord f;
    f.subprojectId = root;
    f.name = "Client" + std::to_string(c) + ".pas";
    NewRevision r;
    r.content = Content(c, -1);
    files.push_back(Try("add file", [&] { return admin->AddFile(actor, f, r, false).file.id; }));
  }

  // Each client: its own connection and session, its own file.
  std::map<std::string, std::vector<double>> latency;
  std::mutex latencyMutex;
  std::atomic<int> failures{0}, ready{0};
  std::atomic<bool> go{false};
  auto deadline = Clock::now() + std::chrono::seconds(deadlineSeconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      std::map<std::string, std::vector<double>> mine;
      try {
        auto repo = remote::OpenRemoteRepository(sd, "bench", "bench-pw");
        ready++;
        while (!go)
          std::this_thread::yield();
        for (int r = 0; r < rounds && Clock::now() < deadline; ++r) {
          auto t0 = Clock::now();
          repo->ReadFile(files[c]);
          auto t1 = Clock::now();
          bool taken = false;
          repo->Lock(actor, files[c], "", false, &taken);
          auto t2 = Clock::now();
          NewRevision rev;
          rev.content = Content(c, r);
          rev.comment = "round " + std::to_string(r);
          repo->CheckIn(actor, files[c], rev, LockChange::Leave);
          auto t3 = Clock::now();
          bool released = false;
          repo->Unlock(actor, files[c], "", &released);
          auto t4 = Clock::now();
          if (!taken || !released)
            failures++;
          mine["status"].push_back(Micros(t1 - t0));
          mine["lock"].push_back(Micros(t2 - t1));
          mine["check-in"].push_back(Micros(t3 - t2));
          mine["unlock"].push_back(Micros(t4 - t3));
        }
      } catch (ScmException* e) {
        std::fprintf(stderr, "client %d: %s\n", c, e->ErrorString().c_str());
        e->Release();
        failures++;
        ready++;
      }
      std::lock_guard<std::mutex> lock(latencyMutex);
      for (auto& [k, v] : mine)
        latency[k].insert(latency[k].end(), v.begin(), v.end());
    });
  }
  while (ready < clients)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto start = Clock::now();
  go = true;
  for (auto& t : threads)
    t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  // Every change exactly once: each file has one revision per round, in
  // order, each with the content that was sent.
  int lost = 0, wrong = 0;
  for (int c = 0; c < clients; ++c) {
    auto revs = admin->ReadRevisions(files[c]);
    if (static_cast<int>(revs.size()) != rounds + 1)
      lost += std::abs(rounds + 1 - static_cast<int>(revs.size()));
    for (std::size_t i = 1; i < revs.size(); ++i) {
      std::string expected = Content(c, static_cast<int>(i) - 1);
      std::string hash = remote::Sha256(expected), hex;
      for (unsigned char ch : hash) {
        static const char* d = "0123456789abcdef";
        hex += d[ch >> 4];
        hex += d[ch & 15];
      }
      if (revs[i].hash != hex || revs[i].comment != "round " + std::to_string(i - 1))
        wrong++;
    }
  }

  std::vector<double> all;
  for (auto& [k, v] : latency)
    all.insert(all.end(), v.begin(), v.end());
  std::printf("clients %d, operations per client %d, encrypted %s\n", clients, rounds * 4,
              encrypt ? "yes" : "no");
  std::printf("operations %zu in %.2f s: %.0f operations/s\n", all.size(), seconds,
              all.size() / seconds);
  std::printf("%-10s %10s %10s %10s\n", "operation", "p50 us", "p99 us", "p99/p50");
  for (auto& [k, v] : latency)
    std::printf("%-10s %10.0f %10.0f %10.1f\n", k.c_str(), Percentile(v, 0.5), Percentile(v, 0.99),
                Percentile(v, 0.99) / std::max(1.0, Percentile(v, 0.5)));
  std::printf("%-10s %10.0f %10.0f %10.1f\n", "all", Percentile(all, 0.5), Percentile(all, 0.99),
              Percentile(all, 0.99) / std::max(1.0, Percentile(all, 0.5)));
  std::printf("lost or duplicated changes: %d, wrong content: %d, failed operations: %d\n", lost,
              wrong, failures.load());

  // One check-in of the same small file, alone: local project against the
  // server (median of many).
  const int samples = 200;
  std::vector<double> local, remoteTimes;
  {
    fs::path localFile = dir / "local" / "Local.cvp";
    fs::create_directories(localFile.parent_path());
    ProjectRecord lp = project;
    lp.defaultWorkingDir = (dir / "work").string();
    auto repo = Try("local create", [&] {
      return CreateLocalRepository(localFile.string(), lp, "bench", "bench-pw");
    });
    Actor la{repo->ReadUsers().at(0).id, "bench"};
    FileRecord f;
    f.subprojectId = repo->ReadSubprojects(0).at(0).id;
    f.name = "Local.pas";
    NewRevision r;
    r.content = Content(0, -1);
    std::int64_t id = Try("local add", [&] { return repo->AddFile(la, f, r, true).file.id; });
    for (int i = 0; i < samples; ++i) {
      NewRevision rev;
      rev.content = Content(0, i);
      auto t0 = Clock::now();
      Try("local check-in", [&] { return repo->CheckIn(la, id, rev, LockChange::Leave); });
      local.push_back(Micros(Clock::now() - t0));
    }
  }
  {
    auto repo = Try("open", [&] { return remote::OpenRemoteRepository(sd, "bench", "bench-pw"); });
    bool taken = false;
    Try("lock", [&] { return repo->Lock(actor, files[0], "", false, &taken); });
    for (int i = 0; i < samples; ++i) {
      NewRevision rev;
      rev.content = Content(0, 100000 + i);
      auto t0 = Clock::now();
      Try("remote check-in",
          [&] { return repo->CheckIn(actor, files[0], rev, LockChange::Leave); });
      remoteTimes.push_back(Micros(Clock::now() - t0));
    }
  }
  double l = Percentile(local, 0.5), r = Percentile(remoteTimes, 0.5);
  std::printf("single check-in p50: local %.0f us, remote %.0f us, remote/local %.2f\n", l, r,
              r / l);

  admin.reset();
  server.Stop();
  fs::remove_all(dir);
  bool ok = lost == 0 && wrong == 0 && failures == 0;
  std::printf("%s\n", ok ? "OK" : "FAILED");
  return ok ? 0 : 1;
}
