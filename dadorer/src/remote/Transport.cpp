#include "Transport.h"

#include <chrono>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
using SocketHandle = SOCKET;
constexpr SocketHandle kNoSocket = INVALID_SOCKET;
#define CORVID_POLL WSAPoll
static int LastSocketError() {
  return WSAGetLastError();
}
static void CloseSocket(SocketHandle s) {
  closesocket(s);
}
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;
#define CORVID_POLL poll
static int LastSocketError() {
  return errno;
}
static void CloseSocket(SocketHandle s) {
  ::close(s);
}
#endif

namespace dadorer::remote {
namespace {

std::string ErrorText(int code) {
#ifdef _WIN32
  char buf[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(code), 0, buf, sizeof buf, nullptr);
  // Windows ends its messages with a full stop and a line break, which would spoil the sentences
  // this text is put into. A code without a message becomes, for example, "error 12345".
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.'))
    s.pop_back();
  if (s.empty())
    s = "error " + std::to_string(code);
  return s;
#else
  return std::strerror(code);
#endif
}

void SetNonBlocking(SocketHandle s, bool on) {
#ifdef _WIN32
  u_long mode = on ? 1 : 0;
  ioctlsocket(s, FIONBIO, &mode);
#else
  // The other flags are read first and written back, so that only O_NONBLOCK changes.
  int flags = fcntl(s, F_GETFL, 0);
  fcntl(s, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
#endif
}

// Tells a non-blocking connect that is still under way from one that has failed.
bool ConnectInProgress(int err) {
#ifdef _WIN32
  return err == WSAEWOULDBLOCK || err == WSAEINPROGRESS;
#else
  return err == EINPROGRESS;
#endif
}

std::string AddressText(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = {};
  unsigned port = 0;
  if (sa->sa_family == AF_INET) {
    auto in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, const_cast<in_addr*>(&in->sin_addr), host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (sa->sa_family == AF_INET6) {
    auto in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, const_cast<in6_addr*>(&in6->sin6_addr), host, sizeof host);
    port = ntohs(in6->sin6_port);
    // The brackets keep the colons of the address apart from the one before the port, as in
    // "[::1]:8080".
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  return "?";
}

// Takes over a connected socket and closes it in the destructor. The socket must be in blocking
// mode, since WriteAll treats a "would block" error as a failure.
class SocketStream final : public Stream {
 public:
  SocketStream(SocketHandle s, std::string peer) : s_(s), peer_(std::move(peer)) {
    int one = 1;
    // Sends small writes at once instead of holding them back until earlier data is acknowledged,
    // which would slow down an exchange of short requests and answers.
    setsockopt(s_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
#ifdef SO_NOSIGPIPE
    // Where this option exists, writing to a closed connection then returns an error instead of
    // raising SIGPIPE, which by default ends the process. MSG_NOSIGNAL in WriteAll does the same
    // elsewhere.
    setsockopt(s_, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
  }
  ~SocketStream() override {
    CloseSocket(s_);
  }

  // Returns as soon as some bytes are there, often fewer than `n`, so a caller that needs a full
  // block must loop. The timeout covers the wait for the next bytes, not a whole message: a peer
  // that keeps sending single bytes never exceeds it.
  std::size_t Read(void* buf, std::size_t n) override {
    for (;;) {
      pollfd p{};
      p.fd = s_;
      p.events = POLLIN;
      // A timeout of 0 becomes -1, which makes poll wait without limit.
      int r = CORVID_POLL(&p, 1, timeoutMs_ ? static_cast<int>(timeoutMs_) : -1);
      if (r == 0)
        throw TimeoutError("no answer from " + peer_ + " in time");
      if (r < 0) {
#ifndef _WIN32
        if (errno == EINTR)
          continue;
#endif
        throw TransportError("connection to " + peer_ + " failed: " + ErrorText(LastSocketError()));
      }
      // Winsock takes the length as an int, so a request is capped at 1 GiB; the caller gets the
      // smaller count back.
      int chunk = static_cast<int>(n > (1u << 30) ? (1u << 30) : n);
      auto got = ::recv(s_, static_cast<char*>(buf), chunk, 0);
      if (got >= 0)
        return static_cast<std::size_t>(got);
#ifndef _WIN32
      // A signal may interrupt the call, and poll can report a socket as readable when nothing is
      // left to read. Both go back to waiting, with the full timeout again.
      if (errno == EINTR || errno == EAGAIN)
        continue;
#endif
      throw TransportError("connection to " + peer_ + " failed: " + ErrorText(LastSocketError()));
    }
  }

  // send may take only part of the data, so the loop moves on by what was accepted until nothing
  // is left. The read timeout does not apply: a peer that stops reading can block this call.
  void WriteAll(const void* buf, std::size_t n) override {
    auto p = static_cast<const char*>(buf);
    while (n) {
      int chunk = static_cast<int>(n > (1u << 30) ? (1u << 30) : n);
#ifdef MSG_NOSIGNAL
      auto sent = ::send(s_, p, chunk, MSG_NOSIGNAL);
#else
      auto sent = ::send(s_, p, chunk, 0);
#endif
      if (sent < 0) {
#ifndef _WIN32
        if (errno == EINTR)
          continue;
#endif
        throw TransportError("connection to " + peer_ + " failed: " + ErrorText(LastSocketError()));
      }
      p += sent;
      n -= static_cast<std::size_t>(sent);
    }
  }

  // Ends both directions but keeps the handle open, so a thread waiting in Read wakes up while s_
  // stays valid until the destructor.
  void Shutdown() override {
#ifdef _WIN32
    ::shutdown(s_, SD_BOTH);
#else
    ::shutdown(s_, SHUT_RDWR);
#endif
  }
  void SetReadTimeout(unsigned ms) override {
    timeoutMs_ = ms;
  }
  std::string PeerName() const override {
    return peer_;
  }
  bool PeerGone() override {
    pollfd p{};
    p.fd = s_;
    p.events = POLLIN;
    // A timeout of 0 only looks and never waits. Nothing to read counts as still connected, and so
    // does a failed poll.
    if (CORVID_POLL(&p, 1, 0) <= 0)
      return false;
    char c;
    // Readable while idle: either the end of the stream or an error; a
    // well-behaved server sends nothing unasked, so both mean gone.
    return ::recv(s_, &c, 1, MSG_PEEK) <= 0 || (p.revents & (POLLERR | POLLHUP));
  }

 private:
  SocketHandle s_;
  std::string peer_;
  unsigned timeoutMs_ = 0;
};

}  // namespace

void InitSockets() {
#ifdef _WIN32
  static std::once_flag once;
  // Winsock must be started before any other socket call, and connections may be opened from
  // several threads at once. It stays started for the life of the process.
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
#endif
}

namespace {
thread_local std::string t_sourceForTests;

// Binds `s` to the test's source address, when one is set and of the family.
bool BindSourceForTests(SocketHandle s, int family) {
  if (t_sourceForTests.empty())
    return true;
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* local = nullptr;
  if (getaddrinfo(t_sourceForTests.c_str(), "0", &hints, &local) != 0 || !local)
    return false;
  bool ok = ::bind(s, local->ai_addr, static_cast<int>(local->ai_addrlen)) == 0;
  freeaddrinfo(local);
  return ok;
}
}  // namespace

void SetSourceAddressForTests(const std::string& address) {
  t_sourceForTests = address;
}

std::unique_ptr<Stream> ConnectTcp(const std::string& host, std::uint16_t port,
                                   unsigned timeoutMs) {
  InitSockets();
  std::string name = host;
  // "[::1]" is how an IPv6 address is usually written beside a port.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(name.c_str(), service.c_str(), &hints, &list);
  if (rc != 0 || !list)
    throw TransportError("the server address \"" + host + "\" cannot be resolved");
  std::string lastError = "no address";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    SocketHandle s = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == kNoSocket) {
      lastError = ErrorText(LastSocketError());
      continue;
    }
    if (!BindSourceForTests(s, ai->ai_family)) {
      lastError = "the test's source address cannot be bound";
      CloseSocket(s);
      continue;
    }
    SetNonBlocking(s, true);
    std::string peer = AddressText(ai->ai_addr);
    int r = ::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen));
    if (r != 0 && !ConnectInProgress(LastSocketError())) {
      lastError = ErrorText(LastSocketError());
      CloseSocket(s);
      continue;
    }
    if (r != 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      pollfd p{};
      p.fd = s;
      p.events = POLLOUT;
      int pr = left > 0 ? CORVID_POLL(&p, 1, static_cast<int>(left)) : 0;
      if (pr <= 0) {
        lastError = pr == 0 ? "timed out" : ErrorText(LastSocketError());
        CloseSocket(s);
        continue;
      }
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
      if (err != 0) {
        lastError = ErrorText(err);
        CloseSocket(s);
        continue;
      }
    }
    SetNonBlocking(s, false);
    freeaddrinfo(list);
    return std::make_unique<SocketStream>(s, peer);
  }
  freeaddrinfo(list);
  throw TransportError("cannot connect to " + host + ":" + service + " (" + lastError + ")");
}

// Binds and listens at once, so clients can connect before the first Accept. Only a numeric
// address is taken, which avoids a name lookup, and only the first result is used.
TcpListener::TcpListener(const std::string& address, std::uint16_t port) {
  InitSockets();
  std::string name = address;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(name.c_str(), service.c_str(), &hints, &list) != 0 || !list)
    throw TransportError("\"" + address + "\" is not a numeric IP address to listen on");
  SocketHandle s = ::socket(list->ai_family, list->ai_socktype, list->ai_protocol);
  if (s == kNoSocket) {
    freeaddrinfo(list);
    throw TransportError("cannot create a socket: " + ErrorText(LastSocketError()));
  }
#ifndef _WIN32
  int one = 1;
  // Lets a restarted server bind its port while old connections still linger. It is left out on
  // Windows, where the same option would let another socket take over a port in use.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
  if (::bind(s, list->ai_addr, static_cast<int>(list->ai_addrlen)) != 0 || ::listen(s, 128) != 0) {
    // The text is fetched before the cleanup calls, which could change the last error.
    std::string err = ErrorText(LastSocketError());
    freeaddrinfo(list);
    CloseSocket(s);
    throw TransportError("cannot listen on " + address + ":" + service + ": " + err);
  }
  freeaddrinfo(list);
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  // Port 0 lets the system choose a free port, so the real number is read back from the socket.
  getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  // An intptr_t can hold both a SOCKET and an int; Accept and the destructor cast it back.
  fd_ = static_cast<std::intptr_t>(s);
}

TcpListener::~TcpListener() {
  CloseSocket(static_cast<SocketHandle>(fd_));
}

// Returns nullptr only once `stop` is set. A failed poll or accept, such as for a client that left
// again before it was taken, just leads to another round.
std::unique_ptr<Stream> TcpListener::Accept(const std::atomic<bool>& stop) {
  auto s = static_cast<SocketHandle>(fd_);
  while (!stop.load()) {
    pollfd p{};
    p.fd = s;
    p.events = POLLIN;
    int r = CORVID_POLL(&p, 1, 100);
    if (r <= 0)
      continue;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    SocketHandle c = ::accept(s, reinterpret_cast<sockaddr*>(&peer), &len);
    if (c == kNoSocket)
      continue;
    return std::make_unique<SocketStream>(c, AddressText(reinterpret_cast<sockaddr*>(&peer)));
  }
  return nullptr;
}

#ifdef _WIN32
namespace {

// A pipe handle opened for overlapped use, so that reads can time out and
// Shutdown can cancel them.
class PipeStream final : public Stream {
 public:
  PipeStream(HANDLE h, std::string peer) : h_(h), peer_(std::move(peer)) {
    // A manual-reset event, as overlapped calls need. Reads and writes share it, so two transfers
    // on one stream must not run at the same time; Shutdown may interrupt one from another thread.
    event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~PipeStream() override {
    // Only closed, never disconnected: DisconnectNamedPipe would throw away
    // a last answer (an error frame) that the client has not read yet.
    CloseHandle(h_);
    CloseHandle(event_);
  }
  std::size_t Read(void* buf, std::size_t n) override {
    if (closed_)
      return 0;
    DWORD chunk = static_cast<DWORD>(n > (1u << 30) ? (1u << 30) : n);
    return Transfer(false, buf, chunk, timeoutMs_);
  }
  // Sends pieces of up to 1 MiB, each with its own limit of 60 seconds, so 3 MiB may take up to
  // three minutes before it times out. A piece that moves 0 bytes means that the other end is
  // gone.
  void WriteAll(const void* buf, std::size_t n) override {
    auto p = static_cast<const char*>(buf);
    while (n) {
      DWORD chunk = static_cast<DWORD>(n > (1u << 20) ? (1u << 20) : n);
      std::size_t done = Transfer(true, const_cast<char*>(p), chunk, 60000);
      if (done == 0)
        throw TransportError("pipe to " + peer_ + " closed");
      p += done;
      n -= done;
    }
  }
  void Shutdown() override {
    // The flag is set before the cancel, so later reads return 0 at once, while a transfer already
    // waiting is cancelled and reports 0 from Transfer.
    closed_ = true;
    CancelIoEx(h_, nullptr);
  }
  void SetReadTimeout(unsigned ms) override { timeoutMs_ = ms; }
  std::string PeerName() const override { return peer_; }
  bool PeerGone() override {
    DWORD avail = 0;
    // Peeking removes no data and fails once the other end has closed; waiting bytes do not count
    // as gone.
    return closed_ || !PeekNamedPipe(h_, nullptr, 0, nullptr, &avail, nullptr);
  }

 private:
  // Starts one overlapped read or write and waits for it, so that a time limit can apply. Returns
  // the bytes moved, or 0 when the pipe is closed or the operation was cancelled; a `timeoutMs` of
  // 0 waits without limit.
  std::size_t Transfer(bool write, void* buf, DWORD n, unsigned timeoutMs) {
    OVERLAPPED ov{};
    ResetEvent(event_);
    ov.hEvent = event_;
    DWORD done = 0;
    BOOL ok = write ? WriteFile(h_, buf, n, nullptr, &ov) : ReadFile(h_, buf, n, nullptr, &ov);
    DWORD err = ok ? 0 : GetLastError();
    if (!ok && err != ERROR_IO_PENDING) {
      if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED || err == ERROR_NO_DATA)
        return 0;
      if (err == ERROR_MORE_DATA)
        return n;
      throw TransportError("pipe to " + peer_ + " failed: " + ErrorText(static_cast<int>(err)));
    }
    DWORD w = WaitForSingleObject(event_, timeoutMs ? timeoutMs : INFINITE);
    if (w != WAIT_OBJECT_0) {
      CancelIoEx(h_, &ov);
      // The system may still use `ov` and the buffer after the cancel request. Waiting here until
      // the operation has really ended keeps it from writing into memory that is no longer ours.
      GetOverlappedResult(h_, &ov, &done, TRUE);
      throw TimeoutError("no answer from " + peer_ + " in time");
    }
    if (!GetOverlappedResult(h_, &ov, &done, FALSE)) {
      err = GetLastError();
      if (err == ERROR_MORE_DATA)
        return done;
      if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED ||
          err == ERROR_OPERATION_ABORTED)
        return 0;
      throw TransportError("pipe to " + peer_ + " failed: " + ErrorText(static_cast<int>(err)));
    }
    return done;
  }
  HANDLE h_;
  HANDLE event_;
  std::string peer_;
  std::atomic<bool> closed_{false};
  unsigned timeoutMs_ = 0;
};

}  // namespace

// Retries only while all instances of the pipe are busy; any other error, such as a pipe that does
// not exist, throws at once.
std::unique_ptr<Stream> ConnectNamedPipe(const std::string& path, unsigned timeoutMs) {
  auto deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    // SECURITY_IDENTIFICATION lets the server learn who the client is but not act in the client's
    // name.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE)
      return std::make_unique<PipeStream>(h, path);
    DWORD err = GetLastError();
    ULONGLONG now = GetTickCount64();
    if (err != ERROR_PIPE_BUSY || now >= deadline)
      throw TransportError("cannot open the pipe " + path + " (" +
                           ErrorText(static_cast<int>(err)) + ")");
    // The result is ignored because another client may take the free instance first; the next
    // CreateFileA decides. `now` is below `deadline` here, so the wait is never 0, which would
    // mean the pipe's default timeout.
    WaitNamedPipeA(path.c_str(), static_cast<DWORD>(deadline - now));
  }
}

PipeListener::PipeListener(std::string path) : path_(std::move(path)) {
  // The first instance exists from construction on, so a client can open the pipe before Accept is
  // called.
  waiting_ = NewInstance();
}

PipeListener::~PipeListener() {
  if (waiting_)
    CloseHandle(static_cast<HANDLE>(waiting_));
}

void* PipeListener::NewInstance() {
  HANDLE h =
      CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                       PIPE_UNLIMITED_INSTANCES, 64 * 1024, 64 * 1024, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw TransportError("cannot create the pipe " + path_ + " (" +
                         ErrorText(static_cast<int>(GetLastError())) + ")");
  return h;
}

// Hands out the waiting instance once a client is on it and puts a new one in its place. Unlike
// the TCP listener, it also returns nullptr when a client vanished, so the caller must check
// `stop` itself before calling again.
std::unique_ptr<Stream> PipeListener::Accept(const std::atomic<bool>& stop) {
  if (!waiting_)
    waiting_ = NewInstance();
  HANDLE h = static_cast<HANDLE>(waiting_);
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED ov{};
  ov.hEvent = ev;
  BOOL ok = ::ConnectNamedPipe(h, &ov);
  DWORD err = ok ? 0 : GetLastError();
  // A client that connected between the creation of the instance and this call is reported as an
  // error, although the connection is good.
  bool connected = ok || err == ERROR_PIPE_CONNECTED;
  bool broken = false;
  if (!connected && err == ERROR_IO_PENDING) {
    while (!stop.load()) {
      if (WaitForSingleObject(ev, 100) == WAIT_OBJECT_0) {
        DWORD dummy = 0;
        connected = GetOverlappedResult(h, &ov, &dummy, FALSE) != 0;
        broken = !connected;
        break;
      }
    }
    // Stopped while waiting: `ov` lives on this stack frame, so the cancelled call must have ended
    // before the return. The instance stays in waiting_ for a later Accept or the destructor.
    if (!connected && !broken) {
      CancelIoEx(h, &ov);
      DWORD dummy = 0;
      GetOverlappedResult(h, &ov, &dummy, TRUE);
    }
  } else if (!connected) {
    broken = true;
  }
  CloseHandle(ev);
  if (!connected) {
    if (broken) {
      // A client that came and went at once: start over with a fresh instance.
      CloseHandle(h);
      waiting_ = nullptr;
    }
    return nullptr;
  }
  // The stream now owns `h`, so waiting_ must be replaced or cleared below, or the handle would be
  // closed twice. If no new instance can be made, the client just accepted is still served.
  auto stream = std::make_unique<PipeStream>(h, "pipe client");
  try {
    waiting_ = NewInstance();
  } catch (const TransportError&) {
    waiting_ = nullptr;  // the next Accept tries again
  }
  return stream;
}
#else
// Keeps the same function available on other systems, where a pipe address fails with a clear
// message when it is used.
std::unique_ptr<Stream> ConnectNamedPipe(const std::string& path, unsigned) {
  throw TransportError("named pipes (" + path + ") are available on Windows only");
}
#endif

}  // namespace dadorer::remote
