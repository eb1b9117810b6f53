// Byte streams under the protocol: TCP (both platforms) and Windows named
// pipes, each with bounded waits so that a dead peer or an unreachable
// server ends in an error instead of a hang.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace dadorer::remote {

// The stream failed, timed out, or could not be opened.
class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The peer sent nothing within the read time-out.
class TimeoutError : public TransportError {
 public:
  using TransportError::TransportError;
};

class Stream {
 public:
  virtual ~Stream() = default;
  // Up to n bytes; 0 when the peer closed the stream in order. Waits at
  // most the read time-out, then throws TransportError.
  virtual std::size_t Read(void* buf, std::size_t n) = 0;
  virtual void WriteAll(const void* buf, std::size_t n) = 0;
  // Ends the stream; a Read blocked in another thread returns.
  virtual void Shutdown() = 0;
  // Milliseconds a Read may wait for the first byte; 0 waits without end.
  virtual void SetReadTimeout(unsigned ms) = 0;
  // Who is at the other end, for log lines.
  virtual std::string PeerName() const = 0;
  // Whether the peer has already closed or reset an idle stream (checked
  // without waiting), so a request is not sent into a dead connection.
  virtual bool PeerGone() = 0;
};

constexpr unsigned kConnectTimeoutMs = 10000;

// Connects to host:port (a name, an IPv4 or an IPv6 address).
std::unique_ptr<Stream> ConnectTcp(const std::string& host, std::uint16_t port,
                                   unsigned timeoutMs = kConnectTimeoutMs);

// Tests only: TCP connections this thread makes from now on leave from
// `address` (numeric; empty: wherever the system picks), so that one machine
// can play clients at many loopback addresses.
void SetSourceAddressForTests(const std::string& address);

// Opens the pipe \\server\pipe\name (the full path).
std::unique_ptr<Stream> ConnectNamedPipe(const std::string& path,
                                         unsigned timeoutMs = kConnectTimeoutMs);

// A listening TCP socket. Accept waits in short slices so that Stop (from
// another thread or a signal-driven loop) ends it promptly.
class TcpListener {
 public:
  // `address` is a numeric IPv4 or IPv6 address; port 0 picks a free port.
  TcpListener(const std::string& address, std::uint16_t port);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  std::uint16_t Port() const { return port_; }
  // The next connection, or none when `stop` became true.
  std::unique_ptr<Stream> Accept(const std::atomic<bool>& stop);

 private:
  std::intptr_t fd_;
  std::uint16_t port_ = 0;
};

#ifdef _WIN32
// A named-pipe server end: instances are created one at a time as clients
// connect.
class PipeListener {
 public:
  explicit PipeListener(std::string path);  // "\\.\pipe\name"
  ~PipeListener();
  PipeListener(const PipeListener&) = delete;
  PipeListener& operator=(const PipeListener&) = delete;
  std::unique_ptr<Stream> Accept(const std::atomic<bool>& stop);
  const std::string& Path() const { return path_; }

 private:
  void* NewInstance();
  std::string path_;
  // The instance waiting for the next client. A new one is made as soon as
  // a client takes this one, so a client never finds no pipe at all.
  void* waiting_ = nullptr;
};
#endif

// Starts the platform's socket layer once (Winsock on Windows).
void InitSockets();

}  // namespace dadorer::remote
