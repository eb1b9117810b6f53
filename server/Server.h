// corvid-server: hosts server projects under a root folder and answers
// clients, one thread per connection. Each connection says hello (with an
// X25519 key exchange when the client asks for encryption), may list or
// create projects, logs on to one project with SCRAM-SHA-256 and then
// sends requests that run on that project's engine under the logged-on
// user, whatever the request claims.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Catalog.h"
#include "CreateLimiter.h"
#include "EngineCache.h"
#include "GuardedStream.h"
#include "LogOnThrottle.h"
#include "remote/Channel.h"
#include "ServerKey.h"
#include "remote/Transport.h"

namespace corvid::server {

struct ServerOptions {
  std::filesystem::path root;
  std::vector<std::pair<std::string, std::uint16_t>> listen;  // numeric address, port
  std::string pipe;                                           // Windows: \\.\pipe\name; empty: none
  bool requireEncryption = false;
  bool allowRemoteCreate = false;    // clients may create projects (off: only `admin` does)
  unsigned createBurst = 20;         // remote creations per address (and per network) at once,
  unsigned createIntervalMs = 3000;  // then one per this time,
  unsigned createPerAddress = 200;   // and at most this many per address (and network) in all
  unsigned createServerBurst = 100;  // remote creations over the whole server at once,
  unsigned createServerIntervalMs = 1000;  // then one per this time
  unsigned maxConnections = 256;
  unsigned maxPerAddress = 32;           // connections from one address,
  unsigned maxPerNetwork = 128;          // and from one network (IPv4 /24, IPv6 /64)
  unsigned handshakeTimeoutMs = 30000;   // hello and log on, in total, however sent
  unsigned idleTimeoutMs = 600000;       // a logged-on client may stay idle this long
  unsigned frameTimeoutMs = 20000;       // within a frame, the next bytes come this soon
  std::size_t frameMemory = 512u << 20;  // bytes of unfinished frames, all connections
  unsigned refusalDelayMs = 200;         // after a refused log on, before the answer
  unsigned logOnDelayMs = 1000;          // after failed log ons: the first wait,
  unsigned logOnDelayCapMs = 60000;      // doubling up to this, per address, network and account
  unsigned logOnServerBurst = 100;       // failed log ons over the whole server at once,
  unsigned logOnServerIntervalMs = 500;  // then one per this time
  unsigned maxOpenProjects = 0;          // 0: as many as the file handles allow
  unsigned projectIdleMs = 300000;       // an unused project is closed after this
  unsigned readersPerProject = 8;        // reads in parallel on one project
  unsigned stopTimeoutMs = 10000;        // Stop waits this long for running requests
  // Long requests (a change set, a large revision) come in pieces and wait
  // in the root's spool folder until the whole has come.
  std::uint32_t maxSetOperations = 100000;  // changes in one set
  std::uint64_t maxSetBytes = 8ull << 30;   // bytes of one request, pieces included
  std::size_t requestMemory = 1024u << 20;  // long requests' arguments in memory, all sessions
  // While a request of a client of protocol version 3 runs, an empty piece
  // of its answer goes this often, so the client's wait for a long change
  // set never ends in a time-out while the set is still being made.
  unsigned keepAliveMs = 10000;
};

// Where log lines go (stderr by default); one call, one line.
using LogSink = std::function<void(const std::string&)>;

class Server {
 public:
  Server(ServerOptions options, LogSink log = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds every listener (throws std::runtime_error naming the address that
  // failed) and starts accepting.
  void Start();
  // The bound TCP ports, in the order of the options.
  std::vector<std::uint16_t> Ports() const;
  // Stops accepting, ends every connection between requests (a request
  // being served runs to its end), and waits for the threads, at most
  // stopTimeoutMs. False when some are still running then: the caller
  // must end the process without destroying the server.
  bool Stop();

  Catalog& GetCatalog() { return catalog_; }
  const ServerKey& Key() const { return key_; }
  EngineCache& Engines() { return engines_; }
  const FrameBudget& Frames() const { return frames_; }
  // Connections that are logged on and wait for their next request (none
  // half way through sending one): those that may make room for others.
  std::size_t IdleCount();
  void Log(const std::string& line);

 private:
  // A connection's place among the server's slots.
  struct Slot {
    bool Idle() const { return idle && !closing && !(guard && guard->InsideFrame()); }
    dadorer::remote::Stream* stream;
    std::string address, network;          // network empty: not an IP address (a pipe)
    const GuardedStream* guard = nullptr;  // once the connection is served
    bool idle = false;                     // logged on, waiting for its next request
    std::chrono::steady_clock::time_point idleSince{};
    bool closing = false;  // shut to make room for a new client
  };
  void AcceptLoop(std::function<std::unique_ptr<dadorer::remote::Stream>()> accept);
  void Serve(std::unique_ptr<dadorer::remote::Stream> stream, std::uint64_t id);
  std::string ReceiveLong(dadorer::remote::Channel& ch, std::string first, class Session& session,
                          std::string& opName, std::string& refusal);
  std::filesystem::path SpoolFolder() const { return options_.root / "spool"; }
  // Under mutex_: whether a new connection from `address` may have a slot,
  // once the longest-idle logged-on connection (from that address or
  // network, when those are full) has been shut to make room. Else why not.
  std::string MakeRoom(const std::string& address, const std::string& network);
  // Marks a connection idle between requests or busy with one; false when
  // it was shut to make room (its request must not run).
  bool SetIdle(std::uint64_t id, bool idle);

  ServerOptions options_;
  LogSink log_;
  std::mutex logMutex_;
  Catalog catalog_;
  ServerKey key_;
  EngineCache engines_;
  LogOnThrottle throttle_;
  CreateLimiter creates_;
  FrameBudget frames_;
  FrameBudget requestMemory_;
  std::vector<std::unique_ptr<dadorer::remote::TcpListener>> listeners_;
#ifdef _WIN32
  std::unique_ptr<dadorer::remote::PipeListener> pipe_;
#endif
  std::vector<std::thread> acceptors_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<std::uint64_t, Slot> active_;
  std::uint64_t nextId_ = 1;
  bool started_ = false;
};

// Splits "ADDRESS:PORT" ("127.0.0.1:4000", "[::1]:4000"); false when malformed.
bool ParseListen(const std::string& text, std::string& address, std::uint16_t& port);

// Reads a password from a file (its first line) or, for "-", from standard
// input; trailing CR/LF removed. Throws std::runtime_error.
std::string ReadPasswordFile(const std::string& path);

}  // namespace corvid::server
