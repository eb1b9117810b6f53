#include "ClientConnection.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "Crypto.h"
#include "ProjectMemory.h"
#include "Scram.h"
#include "Spool.h"

namespace dadorer::remote {

namespace {
std::atomic<std::uint16_t> g_maxVersion{kProtocolVersion};
std::mutex g_progressMutex;
TransferProgress g_progress;

void Progress(bool sending, std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(g_progressMutex);
  if (g_progress)
    g_progress(sending, bytes);
}

std::string Megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}
}  // namespace

void SetTransferProgress(TransferProgress progress) {
  std::lock_guard<std::mutex> lock(g_progressMutex);
  g_progress = std::move(progress);
}

std::uint16_t MaxProtocolVersion() {
  return g_maxVersion.load();
}
void SetMaxProtocolVersionForTests(std::uint16_t version) {
  g_maxVersion = version ? version : kProtocolVersion;
}

// With description "Main", address "srv" and endpoint "5000" over TCP this gives "Main"
// (srv:5000), the description in quotes. Without a description the place itself is quoted. A pipe
// is shown as its full path.
std::string ServerAddress::Name() const {
  std::string where = address;
  if (protocol == "ncacn_ip_tcp" && !endpoint.empty())
    where += ":" + endpoint;
  if (protocol == "ncacn_np")
    where = "\\\\" + address + endpoint;
  if (description.empty())
    return "\"" + where + "\"";
  return "\"" + description + "\" (" + where + ")";
}

std::unique_ptr<Stream> OpenTransport(const ServerAddress& server, unsigned timeoutMs) {
  const std::string name = server.Name();
  try {
    if (server.protocol == "ncacn_ip_tcp") {
      unsigned long port = 0;
      // Five digits at most keep std::stoul from overflowing. "70000" still passes here and is
      // refused by the range check, as is "0".
      bool digits = !server.endpoint.empty() && server.endpoint.size() <= 5;
      for (char c : server.endpoint)
        digits = digits && std::isdigit(static_cast<unsigned char>(c));
      if (digits)
        port = std::stoul(server.endpoint);
      if (!digits || port == 0 || port > 65535)
        throw RemoteError("The endpoint \"" + server.endpoint + "\" of server " + name +
                          " is not a TCP port (1 to 65535).");
      if (server.address.empty())
        throw RemoteError("Server " + name + " has no address.");
      return ConnectTcp(server.address, static_cast<std::uint16_t>(port), timeoutMs);
    }
    if (server.protocol == "ncacn_np") {
      std::string endpoint = server.endpoint;
      static const std::string kPrefix = "\\pipe\\";
      // The prefix is compared without regard to case, so "\PIPE\scm" is kept as it is, while
      // "scm" becomes "\pipe\scm".
      bool prefixed = endpoint.size() >= kPrefix.size();
      for (std::size_t i = 0; prefixed && i < kPrefix.size(); ++i)
        prefixed = std::tolower(static_cast<unsigned char>(endpoint[i])) == kPrefix[i];
      if (!prefixed)
        endpoint = kPrefix + endpoint;
      // An empty endpoint also ends up here, as it has just been given the bare prefix.
      if (endpoint.size() == kPrefix.size())
        throw RemoteError("Server " + name + " has no pipe name.");
      // A dot names the local machine in a Windows pipe path.
      std::string host = server.address.empty() ? std::string(".") : server.address;
      return ConnectNamedPipe("\\\\" + host + endpoint, timeoutMs);
    }
    if (server.protocol == "ncacn_nb_nb")
      throw RemoteError("The protocol NetBIOS over NetBEUI (ncacn_nb_nb) of server " + name +
                        " is not supported. Use TCP/IP or Named Pipe.");
    throw RemoteError("The protocol sequence \"" + server.protocol + "\" of server " + name +
                      " is not known.");
  } catch (const TransportError& e) {
    // Only transport failures are reworded. The RemoteErrors thrown above pass through, as they
    // already name the server.
    throw RemoteError("Cannot reach server " + name + ": " + e.what() + ".");
  }
}

ClientConnection::ClientConnection(ServerAddress server, bool encrypt)
    : server_(std::move(server)),
      encrypt_(encrypt || server_.requireEncryption ||
               ProjectMemory::EncryptionRequired(server_, std::string())) {
  encrypt_ = encrypt_ || PinnedEncryption(std::string());
}

std::string ClientConnection::KeyFingerprint() const {
  return serverKey_.empty() ? std::string() : remote::KeyFingerprint(serverKey_);
}

namespace {
std::string Folded(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

bool ClientConnection::PinnedEncryption(const std::string& project) const {
  for (const std::string& key : {Folded(project), std::string()}) {
    auto it = server_.pins.find(key);
    if (it != server_.pins.end() && (it->second & ServerAddress::kPinEncryption))
      return true;
  }
  return ProjectMemory::EncryptionRequired(server_, project);
}

bool ClientConnection::PinnedSecurity(const std::string& project) const {
  auto it = server_.pins.find(Folded(project));
  if (it != server_.pins.end() && (it->second & ServerAddress::kPinSecurity))
    return true;
  return ProjectMemory::ProofExpected(server_, project);
}

// What a project asked for is kept for this process and in the user's
// record, so that no later run can be talked out of it.
void ClientConnection::Pin(const std::string& project, int pins) {
  if (pins & ServerAddress::kPinEncryption)
    ProjectMemory::RememberEncryption(server_, project);
  if (pins & ServerAddress::kPinSecurity)
    ProjectMemory::RememberProof(server_, project);
  int& held = server_.pins[Folded(project)];
  if ((held | pins) == held)
    return;
  held |= pins;
  if (server_.pinned)
    server_.pinned(std::string(), server_.pins);
}

// The key a server of version 3 proved at hello, against what the user
// pinned for this address: the same key goes on, another is refused, and
// a first one is pinned when the user (or the host program) trusts it.
void ClientConnection::CheckServerKey(const std::string& key) {
  const std::string fingerprint = remote::KeyFingerprint(key);
  std::string pinned = server_.pinnedKey;
  if (pinned.empty())
    pinned = ProjectMemory::PinnedKey(server_);
  if (!pinned.empty() && pinned != fingerprint) {
    std::string how = server_.howToAcceptKey ? server_.howToAcceptKey(fingerprint)
                                             : std::string("forget the key pinned for it");
    Fail("its signing key has changed: the key trusted for it is " + pinned +
         ", the server now shows " + fingerprint +
         ". It may not be the real server: nothing was sent to it. If its administrator gave "
         "it a new key (ask for the fingerprint that \"corvid-server admin show-key\" prints), "
         "accept the new key: " +
         how + ".");
  }
  if (!server_.pinnedKey.empty())
    return;
  if (pinned.empty()) {
    std::string refusal;
    if (server_.trustNewKey && !server_.trustNewKey(fingerprint, refusal))
      Fail(refusal.empty() ? "its key " + fingerprint + " is not trusted; nothing was sent to it."
                           : refusal);
    ProjectMemory::RememberKey(server_, fingerprint);
  }
  // The user's record learns the key, also one this process met before.
  server_.pinnedKey = fingerprint;
  if (server_.pinned)
    server_.pinned(fingerprint, server_.pins);
}

ClientConnection::~ClientConnection() {
  if (channel_) {
    // The goodbye is a courtesy; an exception leaving a destructor would end the program.
    try {
      channel_->Send(FrameKind::Goodbye, {});
    } catch (...) {
    }
  }
  Wipe(password_);
}

void ClientConnection::Fail(const std::string& what, int code) const {
  throw RemoteError("Server " + server_.Name() + ": " + what, code);
}

namespace {
constexpr std::uint16_t kProjectInfoOp = 3;   // see Records.h
constexpr std::uint16_t kReadContentOp = 25;  // its answer: one revision's content
// The meaning of a log on refusal, as the project library reports it.
int RefusalCode(ErrorCode code) {
  switch (code) {
    case ErrorCode::LogOnRefused:
      return 2;  // kScmErrBadPassword
    case ErrorCode::NotMember:
      return 1;  // kScmErrNotMember
    case ErrorCode::NoProject:
      return 6;  // kScmErrNotFound
    case ErrorCode::Busy:
      return 9;  // kScmErrBusy
    default:
      return 0;
  }
}
}  // namespace

// The keys go with the channel, because their hello hash belongs to that one handshake.
void ClientConnection::Drop() {
  channel_.reset();
  keys_.reset();
}

namespace {
const char kOlderServerText[] =
    "it did not take this client's hello. It is probably a corvid-server of protocol version 2, "
    "which has no signing key and so cannot prove who it is: update the server, or allow an "
    "unauthenticated server for this address";
}  // namespace

void ClientConnection::Connect() {
  // Each answer below is taken once: a hello of version 2 is never asked to
  // go back to 3, nor an encrypted one to go clear, so this ends.
  for (;;) {
    try {
      ConnectOnce();
      return;
    } catch (const OlderServer&) {
      // Allowed by the user for this address: speak version 2 to it from
      // now on in this connection.
      if (legacy_)
        Fail(std::string(kOlderServerText) + ".");
      legacy_ = true;
    } catch (const EncryptionWanted&) {
      // A server that takes encrypted connections only: say hello again,
      // encrypted (nothing but the clear hello was sent), and never again
      // in the clear to this server.
      if (encrypt_)
        Fail("the server asked for encryption on an encrypted connection");
      ProjectMemory::RememberEncryption(server_, std::string());
      encrypt_ = true;
    }
  }
}

void ClientConnection::ConnectOnce() {
  Drop();
  InitCrypto();
  auto stream = OpenTransport(server_, ConnectTimeoutMs);
  stream->SetReadTimeout(ConnectTimeoutMs);
  auto channel = std::make_unique<Channel>(std::move(stream));
  try {
    Hello hello;
    hello.maxVersion = MaxProtocolVersion();
    if (legacy_)
      hello.maxVersion = std::min<std::uint16_t>(hello.maxVersion, kIdentityVersion - 1);
    // An older client (as a test plays one) asks for no proof of identity.
    const bool identity = hello.maxVersion >= kIdentityVersion;
    if (identity)
      hello.nonce = RandomBytes(32);
    hello.encrypt = encrypt_;
    X25519KeyPair kp;
    if (encrypt_) {
      kp = X25519Generate();
      hello.keyShare = kp.publicKey;
    }
    std::string helloBody = hello.Encode();
    channel->Send(FrameKind::Hello, helloBody);
    Frame f = channel->Receive();
    if (f.kind == FrameKind::Error) {
      ErrorCode code;
      std::string msg;
      DecodeError(f.body, code, msg);
      if (code == ErrorCode::EncryptionRequired && !encrypt_)
        throw EncryptionWanted();
      if (identity && (code == ErrorCode::Protocol || code == ErrorCode::Version)) {
        // A server that once proved a key never gets the older protocol.
        if (server_.allowUnauthenticated && server_.pinnedKey.empty() &&
            ProjectMemory::PinnedKey(server_).empty())
          throw OlderServer();
        Fail(std::string(kOlderServerText) + ".");
      }
      Fail(msg, RefusalCode(code));
    }
    if (f.kind != FrameKind::HelloReply)
      throw ProtocolError("unexpected answer to hello");
    HelloReply reply = HelloReply::Decode(f.body);
    if (reply.version < kMinProtocolVersion || reply.version > hello.maxVersion)
      Fail("the server speaks another protocol version");
    serverKey_.clear();
    if (identity && reply.version < kIdentityVersion &&
        !(server_.allowUnauthenticated && server_.pinnedKey.empty() &&
          ProjectMemory::PinnedKey(server_).empty()))
      Fail(std::string("it answered with protocol version ") + std::to_string(reply.version) +
           ", which has no signing key, so it cannot prove who it is. Nothing was sent to it. "
           "Update the server, or allow an unauthenticated server for this address.");
    if (reply.version >= kIdentityVersion) {
      if (!Ed25519Verify(reply.serverKey, HelloSigned(helloBody, reply.EncodeUnsigned()),
                         reply.signature))
        Fail(
            "its signature over the hello is wrong. It may not be the real server: nothing was "
            "sent to it.");
      CheckServerKey(reply.serverKey);
      serverKey_ = reply.serverKey;
    }
    version_ = reply.version;
    // Never fall back to a clear channel when encryption was asked for.
    if (encrypt_ != reply.encrypt)
      Fail("the server did not agree to encrypted transmissions");
    auto keys = std::make_unique<KeySchedule>();
    keys->helloHash = Sha256(helloBody + f.body);
    if (encrypt_) {
      keys->shared = X25519Shared(kp.secret, reply.keyShare);
      Wipe(kp.secret);
      channel->StartEncryption(keys->ClientToServer("handshake"),
                               keys->ServerToClient("handshake"));
    }
    keys_ = std::move(keys);
  } catch (const RemoteError&) {
    throw;
  } catch (const EncryptionWanted&) {
    throw;
  } catch (const OlderServer&) {
    throw;
  } catch (const std::exception& e) {
    Fail(std::string("the connection failed during hello (") + e.what() + ")");
  }
  channel->GetStream().SetReadTimeout(ReadTimeoutMs);
  channel_ = std::move(channel);
}

void ClientConnection::LogOn(const std::string& project, const std::string& user,
                             const std::string& password) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A refused log on leaves the earlier one in force: the next request
  // reconnects with the earlier credentials.
  std::string oldProject = project_, oldUser = user_, oldPassword = password_,
              oldServerUser = serverUser_;
  ScramClient::Salted oldSalted = salted_;
  bool oldEncrypt = encrypt_;
  bool hadSession = !user_.empty();
  project_ = project;
  user_ = user;
  password_ = password;
  salted_ = ScramClient::Salted();
  try {
    if (!encrypt_ && PinnedEncryption(project_)) {
      encrypt_ = true;
      Drop();
    }
    if (hadSession || !channel_)
      Connect();
    DoLogOn();
    Wipe(oldPassword);
  } catch (...) {
    Drop();
    project_ = oldProject;
    user_ = oldUser;
    password_ = oldPassword;
    salted_ = oldSalted;
    serverUser_ = oldServerUser;
    encrypt_ = oldEncrypt;
    throw;
  }
}

void ClientConnection::DoLogOn() {
  if (user_.empty())
    return;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!channel_)
      Connect();
    // Once this process knows that the project wants encryption, a clear
    // answer saying otherwise is not asked for, let alone believed.
    if (!encrypt_ && PinnedEncryption(project_)) {
      encrypt_ = true;
      Connect();
    }
    if (!encrypt_) {
      // Ask first, so that not even the user's name goes out in the clear
      // to a project that wants encryption.
      Writer q;
      q.Str(project_);
      bool wantsEncryption = false;
      try {
        std::string a = CallOnce(kProjectInfoOp, {q.Data()});
        Reader r(a);
        wantsEncryption = r.Bool();
        r.End();
      } catch (const RemoteError&) {
        throw;
      } catch (const std::exception& e) {
        Drop();
        Fail(std::string("the connection failed during log on (") + e.what() + ")");
      }
      if (wantsEncryption) {
        Pin(project_, ServerAddress::kPinEncryption);
        encrypt_ = true;
        Connect();
      }
    }
    try {
      ScramClient scram(user_, password_, encrypt_ ? keys_->helloHash : std::string());
      if (password_.empty())
        scram.UseSalted(salted_);
      Writer start;
      start.Str(project_).Str(scram.ClientFirst());
      std::string transcript = start.Data();
      channel_->Send(FrameKind::AuthStart, start.Data());
      Frame f = channel_->Receive();
      if (f.kind == FrameKind::Error) {
        ErrorCode code;
        std::string msg;
        DecodeError(f.body, code, msg);
        Drop();
        if (code == ErrorCode::EncryptionRequired && !encrypt_ && attempt == 0) {
          Pin(project_, ServerAddress::kPinEncryption);
          encrypt_ = true;
          continue;
        }
        Fail(msg, RefusalCode(code));
      }
      if (f.kind != FrameKind::AuthChallenge)
        throw ProtocolError("unexpected answer to log on");
      std::string serverFirst;
      bool signedSecurity = true;
      if (!serverKey_.empty()) {
        // Nothing made from the password goes out before the server has
        // signed the whole handshake: both nonces, the version, the salt
        // and iteration count, and what the project asks for.
        std::string unsignedPart;
        SignedChallenge sc = SignedChallenge::Decode(f.body, unsignedPart);
        if (!Ed25519Verify(serverKey_, LogOnSigned(keys_->helloHash, start.Data(), unsignedPart),
                           sc.signature)) {
          Drop();
          Fail(
              "its signature over the log on is wrong. It may not be the real server: the log "
              "on was stopped and nothing was sent to it.");
        }
        if (sc.encryption && !encrypt_ && attempt == 0) {
          Pin(project_, ServerAddress::kPinEncryption);
          Drop();
          encrypt_ = true;
          continue;
        }
        if (!sc.security && PinnedSecurity(project_)) {
          Drop();
          Fail("it says that project \"" + project_ +
               "\" takes any password, but the project checked passwords before. The log on "
               "was stopped and nothing was sent to it. If its administrator turned security "
               "off, forget what was pinned for the server and trust it again.");
        }
        Pin(project_, (sc.security ? ServerAddress::kPinSecurity : 0) |
                          (sc.encryption ? ServerAddress::kPinEncryption : 0));
        serverFirst = sc.serverFirst;
        signedSecurity = sc.security;
      } else {
        Reader challenge(f.body);
        serverFirst = challenge.Str(4096);
        challenge.End();
      }
      transcript += f.body;
      std::string final;
      try {
        final = scram.ClientFinal(serverFirst);
      } catch (const std::runtime_error& e) {
        Drop();
        Fail(e.what());
      }
      Writer proof;
      proof.Str(final);
      transcript += proof.Data();
      channel_->Send(FrameKind::AuthProof, proof.Data());
      f = channel_->Receive();
      if (f.kind == FrameKind::Error) {
        ErrorCode code;
        std::string msg;
        DecodeError(f.body, code, msg);
        Drop();
        Fail(msg, RefusalCode(code));
      }
      if (f.kind != FrameKind::AuthOk)
        throw ProtocolError("unexpected answer to log on");
      Reader ok(f.body);
      std::string serverFinal = ok.Str(4096);
      serverUser_ = ok.Str(4096);
      security_ = ok.Bool();
      ok.End();
      transcript += f.body;
      if (!serverKey_.empty() && security_ != signedSecurity) {
        Drop();
        Fail("its log on reply contradicts what it signed about the project's security.");
      }
      // A proof that was sent is always checked. A server may send none only
      // for a project without security, where any password is taken and so
      // proves nothing; but "security is off" is the server's own unproved
      // word, so it is not taken from a server that proved itself for this
      // project before.
      const bool proved = !serverFinal.empty() && scram.VerifyServerFinal(serverFinal);
      if (!proved) {
        std::string why;
        if (!serverFinal.empty())
          why = "the server's log on proof is wrong";
        else if (security_)
          why = "the server sent no log on proof although the project checks passwords";
        else if (PinnedSecurity(project_))
          why =
              "the server sent no log on proof although it proved itself for this project "
              "before";
        if (!why.empty()) {
          Drop();
          Fail(why +
               ". It may not be the real server: the log on was stopped and nothing was sent "
               "to it.");
        }
      }
      // A reconnection needs only the hashed password: the clear one is
      // wiped once the server took it.
      salted_ = scram.SaltedPassword();
      Wipe(password_);
      if (proved && security_)
        Pin(project_, ServerAddress::kPinSecurity);
      if (encrypt_)
        Pin(project_, ServerAddress::kPinEncryption);
      channel_->SetLimit(kMaxSessionBody);
      if (encrypt_) {
        KeySchedule session;
        session.shared = keys_->shared;
        session.helloHash = Sha256(keys_->helloHash + transcript);
        channel_->StartEncryption(session.ClientToServer("session"),
                                  session.ServerToClient("session"));
      }
      return;
    } catch (const RemoteError&) {
      throw;
    } catch (const std::exception& e) {
      Drop();
      Fail(std::string("the log on failed (") + e.what() + ")");
    }
  }
}

std::string ClientConnection::CallOnce(std::uint16_t op, const std::vector<std::string_view>& args,
                                       SpoolFile* spool, bool sizedAnswer) {
  Writer w;
  w.U16(op);
  std::uint64_t size = w.Data().size() + (spool ? spool->Size() : 0);
  for (std::string_view a : args)
    size += a.size();
  // The client's own refusal, before anything is sent: an older server reads
  // one frame per request.
  if (version_ < 3 && size > kMaxSessionBody)
    throw RemoteError("Server " + server_.Name() + " speaks protocol version " +
                          std::to_string(version_) + ", which carries at most " +
                          Megabytes(kMaxFileContent) + " in one request; this one is " +
                          Megabytes(size) +
                          ". Nothing was sent. Check in fewer or smaller files at once, or "
                          "have the server upgraded.",
                      7 /* kScmErrInvalidArgument */);
  if (version_ < 3 || (size <= kPartBody && !spool)) {
    // One frame: all an older server reads, and enough for a short request.
    for (std::string_view a : args)
      w.Raw(a);
    if (spool) {
      spool->Rewind();
      std::string rest(static_cast<std::size_t>(spool->Size()), '\0');
      spool->Read(rest.data(), rest.size());
      w.Raw(rest);
    }
    channel_->Send(FrameKind::Request, w.Data());
  } else {
    if (spool)
      spool->Rewind();
    std::vector<std::string_view> parts;
    parts.push_back(w.Data());
    parts.insert(parts.end(), args.begin(), args.end());
    std::size_t next = 0;
    channel_->SendMessage(FrameKind::Request, size, [&](char* out, std::size_t n) {
      std::size_t got = 0;
      for (; next < parts.size() && got < n; ++next) {
        std::string_view& part = parts[next];
        std::size_t k = std::min(part.size(), n - got);
        part.copy(out + got, k);
        part.remove_prefix(k);
        got += k;
        if (!part.empty())
          break;
      }
      if (got < n)
        spool->Read(out + got, n - got);
      Progress(true, n);
    });
  }
  sent_ += size;
  ++requests_;
  std::string answer;
  Frame f;
  for (;;) {
    f = channel_->Receive();
    if (f.kind != FrameKind::Part)
      break;
    if (version_ < 3)
      throw ProtocolError("a piece of an answer on a connection of protocol version " +
                          std::to_string(version_));
    if (answer.size() + f.body.size() > kMaxAnswerBytes)
      throw ProtocolError("an answer longer than the client takes");
    if (answer.empty() && f.body.size() >= 5 && f.body[0] == 0 && sizedAnswer) {
      // Status, then one long value (a revision's content): room for all of
      // it at once, rather than the string doubling as the pieces come.
      Reader head(std::string_view(f.body).substr(1, 4));
      std::uint64_t announced = head.U32();
      if (announced + 5 <= kMaxAnswerBytes)
        answer.reserve(static_cast<std::size_t>(announced + 5));
    }
    answer += f.body;
    Progress(false, f.body.size());
  }
  if (f.kind == FrameKind::Error) {
    ErrorCode code;
    std::string msg;
    DecodeError(f.body, code, msg);
    Drop();
    Fail(msg);
  }
  if (f.kind != FrameKind::Response)
    throw ProtocolError("unexpected answer to a request");
  if (answer.empty()) {
    answer = std::move(f.body);
  } else {
    Progress(false, f.body.size());
    answer += f.body;
  }
  Reader r(answer);
  std::uint8_t status = r.U8();
  if (status == 0) {
    answer.erase(0, 1);
    return answer;
  }
  int code = static_cast<int>(r.U32());
  std::string msg = r.Str(1u << 16);
  // A refusal keeps the connection: the server decided, nothing broke.
  throw RemoteError(msg, code);
}

std::string ClientConnection::CallSet(std::uint16_t op, std::string_view head, SpoolFile& spool,
                                      const std::string& setId) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  bool beforeSend = true;
  try {
    if (channel_ && channel_->GetStream().PeerGone())
      Drop();
    if (!channel_) {
      Connect();
      DoLogOn();
    }
    beforeSend = false;
    return CallOnce(op, {head}, &spool);
  } catch (const RemoteError&) {
    throw;
  } catch (const SpoolError& e) {
    Drop();
    Fail(std::string("the change set could not be read back from this computer's disk (") +
         e.what() + "); none of it was made.");
  } catch (const ProtocolError& e) {
    Drop();
    Fail(std::string("the server sent a damaged answer to change set ") + setId + " (" + e.what() +
         "); check its result before trying again.");
  } catch (const TransportError& e) {
    Drop();
    if (beforeSend)
      Fail(e.what());
    Fail("the connection was lost while change set " + setId + " was sent or answered (" +
         e.what() +
         "); it reached the project whole or not at all: check its result before trying again.");
  }
}

std::string ClientConnection::Call(std::uint16_t op, std::string_view args, bool idempotent) {
  return CallPieces(op, std::vector<std::string_view>{args}, idempotent);
}

std::string ClientConnection::CallPieces(std::uint16_t op, std::vector<std::string_view> args,
                                         bool idempotent) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (int attempt = 0;; ++attempt) {
    bool fresh = false;
    if (channel_ && channel_->GetStream().PeerGone())
      Drop();
    if (!channel_) {
      Connect();
      DoLogOn();
      fresh = true;
    }
    try {
      return CallOnce(op, args, nullptr, op == kReadContentOp);
    } catch (const RemoteError&) {
      throw;
    } catch (const ConnectionClosed&) {
      Drop();
      if (fresh || attempt > 0 || !idempotent)
        Fail(idempotent ? std::string("the server closed the connection")
                        : std::string("the connection was lost during the operation; "
                                      "check its result before trying again"));
    } catch (const ProtocolError& e) {
      Drop();
      Fail(std::string("the server sent a damaged answer (") + e.what() + ")");
    } catch (const TransportError& e) {
      Drop();
      if (fresh || attempt > 0 || !idempotent)
        Fail(e.what());
    }
  }
}

}  // namespace dadorer::remote
