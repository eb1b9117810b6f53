// A corvid-server in the test's own process, with its options made for the
// test and its log kept, and the clients the server tests play: the project
// library's own, and raw sockets that send what they are told, from the
// loopback address they are given.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Server.h"
#include "ServerProcess.h"
#include "remote/Channel.h"
#include "remote/RemoteRepository.h"
#include "remote/Transport.h"
#include "store/Repository.h"

namespace servertest {

using namespace dadorer;
using namespace dadorer::remote;
using Clock = std::chrono::steady_clock;

inline ScmServerConnection Connection(std::uint16_t port) {
  ScmServerConnection c;
  c.SetServerDescription("Test server");
  c.SetServerName("127.0.0.1");
  c.SetServerProtocol("ncacn_ip_tcp");
  c.SetServerEndpoint(std::to_string(port));
  return c;
}

inline dadorer::ProjectRecord Settings(const std::string& name,
                                       const std::string& description = {}) {
  ProjectRecord p;
  p.name = name;
  p.description = description;
  p.defaultWorkingDir = "C:\\Work\\" + name + "\\";
  p.useSecurity = true;
  return p;
}

inline std::unique_ptr<dadorer::Repository> Create(std::uint16_t port, const std::string& name,
                                                   const std::string& description = {}) {
  return CreateRemoteRepository(ScmServerDadorer(name, name + ".cvp", Connection(port)),
                                Settings(name, description), "admin", "pw");
}

inline std::unique_ptr<dadorer::Repository> Open(std::uint16_t port, const std::string& name,
                                                 const std::string& user = "admin",
                                                 const std::string& password = "pw") {
  return OpenRemoteRepository(ScmServerDadorer(name, "", Connection(port)), user, password);
}

inline double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// A TCP connection that sends what it is told, as slowly as it likes.
class RawSocket {
 public:
  // `from`: the loopback address it leaves from (127.0.0.1 unless told).
  explicit RawSocket(std::uint16_t port, const std::string& from = {}) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (!from.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, from.c_str(), &local.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawSocket() { ::close(fd_); }
  bool Send(const std::string& bytes) {
    return connected_ && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(bytes.size());
  }
  // Whether the server has closed the connection (waits up to `ms`).
  bool ClosedWithin(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (Clock::now() < end) {
      timeval tv{0, 50000};
      setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

inline std::string Header(std::uint32_t len, FrameKind kind) {
  std::string h;
  for (int i = 3; i >= 0; --i)
    h += static_cast<char>(len >> (8 * i));
  h += static_cast<char>(kind);
  return h;
}

// A server in this process, its options made for the test, its log kept.
class InProcess {
 public:
  explicit InProcess(const std::string& tag,
                     const std::function<void(corvid::server::ServerOptions&)>& tune = {})
      : dir_(FreshDir(tag)) {
    corvid::server::ServerOptions o;
    o.root = dir_ / "srv";
    o.listen = {{"127.0.0.1", 0}};
    o.allowRemoteCreate = true;
    o.refusalDelayMs = 0;
    if (tune)
      tune(o);
    server_ = std::make_unique<corvid::server::Server>(o, [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_ += line + "\n";
    });
    server_->Start();
  }
  ~InProcess() {
    server_->Stop();
    server_.reset();
    fs::remove_all(dir_);
  }
  std::uint16_t Port() { return server_->Ports().at(0); }
  corvid::server::Server& Get() { return *server_; }
  std::string Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  std::size_t Count(const std::string& what) {
    std::string log = Log();
    std::size_t n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
      ++n;
    return n;
  }

 private:
  fs::path dir_;
  std::mutex mutex_;
  std::string log_;
  std::unique_ptr<corvid::server::Server> server_;
};

}  // namespace servertest
