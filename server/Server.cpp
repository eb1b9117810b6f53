#include "Server.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>

#include "Network.h"
#include "Session.h"
#include "remote/Channel.h"
#include "remote/Crypto.h"
#include "remote/Records.h"
#include "remote/Spool.h"

namespace corvid::server {
using namespace dadorer::remote;

namespace {

std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Log lines quote what a client sent; keep them on one line and short.
std::string Clean(const std::string& s) {
  std::string out;
  // As unsigned, bytes from 0x80 up pass unchanged; a signed char would make them negative and
  // turn UTF-8 names into question marks.
  for (unsigned char c : s.substr(0, 200))
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  return out;
}

// "127.0.0.1:4000" or "[::1]:4000" -> the address alone (a pipe's name
// stays as it is).
std::string AddressOf(const std::string& peer) {
  if (!peer.empty() && peer.front() == '[') {
    std::size_t close = peer.find(']');
    return close == std::string::npos ? peer : peer.substr(1, close - 1);
  }
  std::size_t colon = peer.find(':');
  // With more than one colon, as in a bare ::1, no port can be told apart and the text is kept
  // whole.
  if (colon != std::string::npos && peer.find(':', colon + 1) == std::string::npos)
    return peer.substr(0, colon);
  return peer;
}

LogOnThrottle::Limits LogOnLimits(const ServerOptions& o) {
  LogOnThrottle::Limits l;
  l.base = std::chrono::milliseconds(o.logOnDelayMs);
  l.cap = std::chrono::milliseconds(o.logOnDelayCapMs);
  l.serverBurst = o.logOnServerBurst;
  l.serverInterval = std::chrono::milliseconds(o.logOnServerIntervalMs);
  return l;
}

}  // namespace

// Splits at the last colon, so that `[::1]:8080` gives address `::1` and port 8080. `address` may
// be overwritten even when the result is false, so the outputs count only on true.
bool ParseListen(const std::string& text, std::string& address, std::uint16_t& port) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    return false;
  address = text.substr(0, colon);
  if (address.front() == '[') {
    if (address.back() != ']')
      return false;
    address = address.substr(1, address.size() - 2);
  }
  std::string p = text.substr(colon + 1);
  // Five digits keep the value at 99999 or less, so the sum cannot overflow before the range
  // check.
  if (p.size() > 5)
    return false;
  unsigned long v = 0;
  for (char c : p) {
    if (c < '0' || c > '9')
      return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 65535)
    return false;
  port = static_cast<std::uint16_t>(v);
  return !address.empty();
}

std::string ReadPasswordFile(const std::string& path) {
  std::string line;
  if (path == "-") {
    std::getline(std::cin, line);
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in)
      throw std::runtime_error("cannot read the password file " + path);
    std::getline(in, line);
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
    line.pop_back();
  // Nobody could log on with an empty password: a project or user made
  // with one could never be entered.
  if (line.empty())
    throw std::runtime_error("the password file " + path +
                             " has no password on its first line (an empty password is not taken)");
  return line;
}

Server::Server(ServerOptions options, LogSink log)
    : options_(std::move(options)),
      log_(std::move(log)),
      catalog_(options_.root),
      key_(ServerKey::LoadOrCreate(options_.root)),
      engines_(options_.maxOpenProjects ? options_.maxOpenProjects
                                        : EngineCache::CapacityForHandles(
                                              options_.maxConnections, options_.readersPerProject),
               std::chrono::milliseconds(options_.projectIdleMs), options_.readersPerProject),
      throttle_(LogOnLimits(options_)),
      creates_(CreateLimiter::Limits{
          options_.createBurst, std::chrono::milliseconds(options_.createIntervalMs),
          options_.createServerBurst, std::chrono::milliseconds(options_.createServerIntervalMs)}),
      frames_(options_.frameMemory),
      requestMemory_(options_.requestMemory) {
  InitCrypto();
  InitSockets();
  // What a server killed while a request arrived left behind.
  SpoolFile::RemoveLeftovers(SpoolFolder());
  // What a server killed during a creation left (never in the catalog).
  catalog_.RemoveOrphanFolders(std::chrono::hours(1));
}

Server::~Server() {
  if (!Stop()) {
    // Threads still inside requests use this server: it must outlive them.
    // (The daemon does not come here: it ends the process instead.)
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return active_.empty(); });
  }
}

// The sink runs under `logMutex_`, so lines from different threads do not mix; it must not call
// Log itself, which would lock up.
void Server::Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(logMutex_);
  std::string text = Now() + " " + line;
  if (log_)
    log_(text);
  else
    std::cerr << text << std::endl;
}

void Server::Start() {
  for (const auto& [address, port] : options_.listen) {
    // The TCP listeners are made before the first acceptor thread starts, so one that throws
    // leaves no thread running and `started_` false.
    listeners_.push_back(std::make_unique<TcpListener>(address, port));
    Log("listening on " + (address.find(':') != std::string::npos ? "[" + address + "]" : address) +
        ":" + std::to_string(listeners_.back()->Port()));
  }
#ifdef _WIN32
  if (!options_.pipe.empty()) {
    pipe_ = std::make_unique<PipeListener>(options_.pipe);
    Log("listening on " + options_.pipe);
  }
#endif
  started_ = true;
  for (auto& l : listeners_) {
    // The lambda keeps the plain pointer, not the loop's reference; Stop clears `listeners_` only
    // after it has joined the acceptors.
    TcpListener* listener = l.get();
    acceptors_.emplace_back(
        [this, listener] { AcceptLoop([this, listener] { return listener->Accept(stop_); }); });
  }
#ifdef _WIN32
  if (pipe_)
    acceptors_.emplace_back([this] { AcceptLoop([this] { return pipe_->Accept(stop_); }); });
#endif
}

std::vector<std::uint16_t> Server::Ports() const {
  std::vector<std::uint16_t> out;
  for (const auto& l : listeners_)
    out.push_back(l->Port());
  return out;
}

void Server::AcceptLoop(std::function<std::unique_ptr<Stream>()> accept) {
  while (!stop_) {
    std::unique_ptr<Stream> s;
    try {
      s = accept();
    } catch (const std::exception& e) {
      Log(std::string("accept failed: ") + e.what());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    if (!s)
      continue;
    std::string address = AddressOf(s->PeerName());
    std::string network = NetworkOf(address);
    if (network == address)
      network.clear();  // a pipe: no address of its own to count
    std::unique_lock<std::mutex> lock(mutex_);
    std::string full = MakeRoom(address, network);
    if (!full.empty()) {
      lock.unlock();
      Log("refused connection from " + s->PeerName() + ": " + full);
      try {
        Channel ch(std::move(s));
        bool yours = full != "too many connections";
        ch.Send(FrameKind::Error,
                EncodeError(ErrorCode::Busy,
                            yours ? "The server has as many connections from your address or "
                                    "network as it allows; close some and try again."
                                  : "The server is busy; try again later."));
      } catch (...) {
      }
      continue;
    }
    std::uint64_t id = nextId_++;
    active_[id] = Slot{s.get(), address, network};
    lock.unlock();
    std::thread([this, id, stream = std::move(s)]() mutable {
      Serve(std::move(stream), id);
    }).detach();
  }
}

std::string Server::MakeRoom(const std::string& address, const std::string& network) {
  // Each limit in turn: the address's, its network's, the server's. A full
  // one makes room by shutting the connection that has been idle longest
  // among those it counts; its client reconnects when it next needs to.
  struct Limit {
    unsigned max;
    std::function<bool(const Slot&)> counts;
    const char* full;
  };
  const Limit limits[] = {
      {network.empty() ? 0u : options_.maxPerAddress,
       [&](const Slot& s) { return s.address == address; },
       "too many connections from this address"},
      {network.empty() ? 0u : options_.maxPerNetwork,
       [&](const Slot& s) { return s.network == network; },
       "too many connections from this network"},
      {options_.maxConnections, [](const Slot&) { return true; }, "too many connections"},
  };
  for (const Limit& limit : limits) {
    if (limit.max == 0)
      continue;
    std::size_t used = 0;
    Slot* longest = nullptr;
    for (auto& [id, slot] : active_) {
      if (slot.closing || !limit.counts(slot))
        continue;
      ++used;
      // A client half way through sending a request is not idle.
      if (slot.Idle() && (!longest || slot.idleSince < longest->idleSince))
        longest = &slot;
    }
    if (used < limit.max)
      continue;
    if (!longest)
      return limit.full;
    longest->closing = true;
    longest->stream->Shutdown();
  }
  return {};
}

std::size_t Server::IdleCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = 0;
  for (const auto& [id, slot] : active_)
    n += slot.Idle() ? 1 : 0;
  return n;
}

bool Server::SetIdle(std::uint64_t id, bool idle) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& slot = active_.at(id);
  if (slot.closing)
    return false;
  slot.idle = idle;
  if (idle)
    slot.idleSince = std::chrono::steady_clock::now();
  return true;
}

bool Server::Stop() {
  if (!started_)
    return true;
  stop_ = true;
  for (auto& t : acceptors_)
    if (t.joinable())
      t.join();
  acceptors_.clear();
  std::unique_lock<std::mutex> lock(mutex_);
  // A thread blocked waiting for its client's next request wakes up with
  // the stream shut; one inside a request finishes it first.
  for (auto& [id, slot] : active_)
    slot.stream->Shutdown();
  if (!idle_.wait_for(lock, std::chrono::milliseconds(options_.stopTimeoutMs),
                      [this] { return active_.empty(); })) {
    Log("stopping with " + std::to_string(active_.size()) + " requests still running");
    return false;
  }
  started_ = false;
  listeners_.clear();
  return true;
}

namespace {
// Sends an empty piece of the answer every `ms` while a request runs (none
// when `ms` is 0); the channel is the thread's alone until it is destroyed.
class KeepAlive {
 public:
  KeepAlive(Channel& ch, unsigned ms) : ch_(ch), ms_(ms) {
    if (ms_)
      thread_ = std::thread([this] { Run(); });
  }
  ~KeepAlive() {
    if (!ms_)
      return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(ms_), [this] { return done_; })) {
      try {
        ch_.Send(FrameKind::Part, {});
      } catch (...) {
        return;  // the connection is gone: the request's answer will say so
      }
    }
  }
  Channel& ch_;
  unsigned ms_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

std::string RefusedText(int code, const std::string& text) {
  Writer w;
  w.U8(kStatusRefused).U32(static_cast<std::uint32_t>(code)).Str(text);
  return w.Take();
}
}  // namespace

std::string Server::ReceiveLong(Channel& ch, std::string first, Session& session,
                                std::string& opName, std::string& refusal) {
  // Every piece goes to the disk as it comes; nothing of the request runs
  // (and no project is locked) until its last piece is here. A request over
  // the limit or one the disk has no room for is still read to its end, so
  // the client hears the reason rather than a broken connection.
  std::optional<SpoolFile> spool;
  std::string failed;
  int failedCode = 7;  // kScmErrInvalidArgument
  std::uint64_t total = 0;
  auto keep = [&](const std::string& piece) {
    total += piece.size();
    if (!failed.empty())
      return;
    if (total > options_.maxSetBytes) {
      failed = "The server refused the request whole: it is over " +
               std::to_string(options_.maxSetBytes >> 20) +
               " MB, the most the server takes in one request (its --max-set-bytes). None of it "
               "was made.";
      spool.reset();
      return;
    }
    try {
      if (!spool)
        spool.emplace(SpoolFolder());
      spool->Append(piece);
    } catch (const SpoolError& e) {
      Log(std::string("cannot keep a request on disk: ") + e.what());
      failed = e.DiskFull()
                   ? "The server's disk is full: it could not keep the request until all of it "
                     "had come. None of it was made."
                   : "The server could not keep the request on its disk (its log says why). "
                     "None of it was made.";
      failedCode = 10;  // kScmErrIo
      spool.reset();
    }
  };
  keep(first);
  first = std::string();
  for (;;) {
    Frame f = ch.Receive();
    if (f.kind != FrameKind::Part && f.kind != FrameKind::Request)
      throw ProtocolError("a request that stops half way");
    keep(f.body);
    if (f.kind == FrameKind::Request)
      break;
  }
  if (!failed.empty()) {
    opName = "a long request";
    refusal = failed;
    return RefusedText(failedCode, failed);
  }
  try {
    spool->Rewind();
  } catch (const SpoolError& e) {
    Log(std::string("cannot keep a request on disk: ") + e.what());
    refusal = e.DiskFull() ? "The server's disk is full." : "The server's disk failed.";
    return RefusedText(10, refusal + " None of the request was made.");
  }
  try {
    KeepAlive alive(ch, options_.keepAliveMs);
    return session.HandleSpooled(*spool, opName, refusal);
  } catch (const SpoolError& e) {
    Log(std::string("cannot read a request back from disk: ") + e.what());
    refusal = "the server could not read the request back from its disk";
    return RefusedText(10,
                       "The server could not read the request back from its disk (its log "
                       "says why). None of it was made.");
  }
}

void Server::Serve(std::unique_ptr<Stream> stream, std::uint64_t id) {
  std::string peer = stream->PeerName();
  std::string outcome = "closed";
  std::string user, project;
  unsigned requests = 0, refused = 0;
  bool encrypted = false;
  auto guarded =
      std::make_unique<GuardedStream>(std::move(stream), frames_, options_.frameTimeoutMs);
  GuardedStream& guard = *guarded;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    active_.at(id).guard = &guard;
  }
  guard.SetDeadline(std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(options_.handshakeTimeoutMs));
  // The channel outlives the entry in active_, so Stop never touches a
  // stream that is gone.
  Channel ch(std::move(guarded));
  try {
    auto sendError = [&](ErrorCode code, const std::string& text) {
      try {
        ch.Send(FrameKind::Error, EncodeError(code, text));
      } catch (...) {
      }
    };
    try {
      Frame f = ch.Receive();
      if (f.kind != FrameKind::Hello)
        throw ProtocolError("the first frame is not a hello");
      Hello hello = Hello::Decode(f.body);
      if (hello.minVersion > kProtocolVersion || hello.maxVersion < kMinProtocolVersion) {
        sendError(ErrorCode::Version, "The server speaks protocol versions " +
                                          std::to_string(kMinProtocolVersion) + " to " +
                                          std::to_string(kProtocolVersion) + ".");
        throw ProtocolError("no common protocol version");
      }
      if (options_.requireEncryption && !hello.encrypt) {
        sendError(ErrorCode::EncryptionRequired, "This server accepts encrypted connections only.");
        throw ProtocolError("clear connection to a server that requires encryption");
      }
      HelloReply reply;
      // The newest version both speak.
      reply.version = std::min(hello.maxVersion, kProtocolVersion);
      X25519KeyPair kp;
      if (hello.encrypt) {
        kp = X25519Generate();
        reply.encrypt = true;
        reply.keyShare = kp.publicKey;
      }
      if (reply.version >= kIdentityVersion) {
        // Who this server is, proved over both hellos: the client's nonce
        // makes the signature good for this connection only.
        reply.serverKey = key_.PublicKey();
        reply.nonce = RandomBytes(32);
        reply.signature = key_.Sign(HelloSigned(f.body, reply.EncodeUnsigned()));
      }
      std::string replyBody = reply.Encode();
      ch.Send(FrameKind::HelloReply, replyBody);
      KeySchedule keys;
      keys.helloHash = Sha256(f.body + replyBody);
      if (hello.encrypt) {
        keys.shared = X25519Shared(kp.secret, hello.keyShare);
        Wipe(kp.secret);
        ch.StartEncryption(keys.ServerToClient("handshake"), keys.ClientToServer("handshake"));
        encrypted = true;
      }
      SessionContext context{catalog_, engines_, throttle_, creates_, options_, requestMemory_};
      Session session(context, encrypted, encrypted ? keys.helloHash : std::string(),
                      AddressOf(peer));
      session.SetProtocolVersion(reply.version);
      for (;;) {
        if (session.LoggedOn())
          SetIdle(id, true);
        f = ch.Receive();
        if (session.LoggedOn() && !SetIdle(id, false)) {
          outcome = "closed to make room for another client";
          break;
        }
        if (f.kind == FrameKind::Goodbye)
          break;
        if (f.kind == FrameKind::AuthStart && !session.LoggedOn()) {
          std::string transcript = f.body;
          try {
            std::string challenge = session.StartLogOn(f.body);
            if (reply.version >= kIdentityVersion) {
              // The salt and iteration count, and what the project asks
              // for, signed with the whole handshake before the client
              // sends anything made from its password.
              SignedChallenge sc;
              sc.serverFirst = Reader(challenge).Str(4096);
              sc.security = session.PendingSecurity();
              sc.encryption = session.PendingEncryption();
              std::string unsignedPart = sc.EncodeUnsigned();
              Writer sig;
              sig.Str(key_.Sign(LogOnSigned(keys.helloHash, f.body, unsignedPart)));
              challenge = unsignedPart + sig.Data();
            }
            ch.Send(FrameKind::AuthChallenge, challenge);
            transcript += challenge;
            Frame proof = ch.Receive();
            if (proof.kind != FrameKind::AuthProof)
              throw ProtocolError("log on out of order");
            transcript += proof.body;
            std::string ok = session.FinishLogOn(proof.body);
            ch.Send(FrameKind::AuthOk, ok);
            transcript += ok;
          } catch (const Session::LogOnRefused& r) {
            ++refused;
            Log("conn " + std::to_string(id) + " " + peer + ": refused: " + Clean(r.logText));
            std::this_thread::sleep_for(std::chrono::milliseconds(options_.refusalDelayMs));
            sendError(static_cast<ErrorCode>(r.code), r.message);
            outcome = "closed after a refused log on";
            break;
          }
          user = session.UserName();
          project = session.ProjectName();
          ch.SetLimit(kMaxSessionBody);
          guard.SetIdle(options_.idleTimeoutMs);
          if (encrypted) {
            KeySchedule sessionKeys;
            sessionKeys.shared = keys.shared;
            sessionKeys.helloHash = Sha256(keys.helloHash + transcript);
            ch.StartEncryption(sessionKeys.ServerToClient("session"),
                               sessionKeys.ClientToServer("session"));
          }
          continue;
        }
        std::string opName, refusal, response;
        if (f.kind == FrameKind::Part) {
          if (reply.version < 3 || !session.LoggedOn())
            throw ProtocolError("a piece of a request where none may come");
          ++requests;
          response = ReceiveLong(ch, std::move(f.body), session, opName, refusal);
        } else {
          if (f.kind != FrameKind::Request)
            throw ProtocolError("unexpected frame");
          ++requests;
          KeepAlive alive(ch, reply.version >= 3 ? options_.keepAliveMs : 0);
          response = session.Handle(f.body, opName, refusal);
        }
        if (!refusal.empty()) {
          ++refused;
          Log("conn " + std::to_string(id) + " " + peer + " user \"" + Clean(user) +
              "\": refused " + opName + ": " + Clean(refusal));
        }
        std::string tail = session.TakeAnswerTail();
        if (reply.version < 3) {
          response += tail;
          ch.Send(FrameKind::Response, response);
        } else if (tail.empty()) {
          ch.SendMessage(FrameKind::Response, response);
        } else {
          std::size_t at = 0;
          ch.SendMessage(FrameKind::Response, response.size() + tail.size(),
                         [&](char* out, std::size_t n) {
                           std::size_t got = 0;
                           if (at < response.size()) {
                             got = std::min(n, response.size() - at);
                             std::memcpy(out, response.data() + at, got);
                             at += got;
                           }
                           std::memcpy(out + got, tail.data() + (at - response.size()), n - got);
                           at += n - got;
                         });
        }
        if (stop_) {
          outcome = "closed for shutdown";
          break;
        }
      }
    } catch (const ProtocolError& e) {
      outcome = std::string("closed: protocol error: ") + e.what();
      sendError(ErrorCode::Protocol, "Protocol error.");
    }
  } catch (const ConnectionClosed&) {
    outcome = "closed by the client";
  } catch (const TransportError& e) {
    outcome = stop_ ? "closed for shutdown" : std::string("closed: ") + e.what();
  } catch (const std::exception& e) {
    outcome = std::string("closed: server error: ") + e.what();
  } catch (...) {
    outcome = "closed: server error";
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_.at(id).closing)
      outcome = "closed to make room for another client";
  }
  Log("conn " + std::to_string(id) + " " + peer + (encrypted ? " encrypted" : " clear") +
      (user.empty() ? std::string()
                    : " user \"" + Clean(user) + "\" project \"" + Clean(project) + "\"") +
      " requests " + std::to_string(requests) + " refused " + std::to_string(refused) + ": " +
      Clean(outcome));
  std::lock_guard<std::mutex> lock(mutex_);
  active_.erase(id);
  idle_.notify_all();
  // Nothing of the server is touched after this point.
}

}  // namespace corvid::server
