// The client against a server that is not what it claims: a loopback fake
// that speaks the protocol but knows no password (or knows it, and then
// turns impostor). It shows the server's signing key (or one of its own,
// none at all, or a bad signature), answers every log on with a
// well-formed challenge and then a wrong, a missing or a valid proof, says
// what it likes about security and encryption, and records what the client
// sent. A log on the client does not trust must fail with a clear message
// before any request reaches the fake, and a server that cannot prove its
// key must get nothing made from the password.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <mutex>
#include <thread>

#include "CaughtScmError.h"
#include "dadorer/ScmServerConnection.h"
#include "remote/ClientConnection.h"
#include "remote/Channel.h"
#include "remote/Crypto.h"
#include "remote/ProjectMemory.h"
#include "remote/Records.h"
#include "remote/RemoteRepository.h"
#include "remote/Scram.h"
#include "remote/Transport.h"
#include "store/Repository.h"

using namespace dadorer;
using namespace dadorer::remote;

namespace {

enum class Proof { Valid, Wrong, Empty };
// How the fake answers hello: as the real server does (version 3, signed
// with `key`), as a server of version 2 (which takes no hello of version
// 3), with version 2 to a hello of version 3, or with a signature that is
// not over this connection's hellos or not over its log on.
enum class Identity { Signed, Version2, AnswersVersion2, BadHelloSignature, BadLogOnSignature };

// The real server's key in these tests; an impostor holds another.
const Ed25519KeyPair& RealKey() {
  static Ed25519KeyPair key = Ed25519Generate();
  return key;
}
const Ed25519KeyPair& ImpostorKey() {
  static Ed25519KeyPair key = Ed25519Generate();
  return key;
}

struct Script {
  Proof proof = Proof::Wrong;
  bool security = true;          // what the log on reply claims
  bool wantsEncryption = false;  // the clear answer to "does the project want encryption?"
  unsigned iterations = kDefaultScramIterations;
  std::string password = "pw";  // what the fake knows (used for a valid proof)
  Identity identity = Identity::Signed;
  const Ed25519KeyPair* key = &RealKey();
  // What the signed challenge says (version 3); unset: as above.
  std::optional<bool> signedSecurity, signedEncryption;
  bool encryptedHellosOnly = false;  // as a server started with --require-encryption
};

struct Seen {
  std::vector<bool> hellos;  // one per connection: whether it was encrypted
  int clearInfoQuestions = 0;
  int clearLogOns = 0;
  int logOns = 0;
  int proofs = 0;  // client-final messages: made from the password
  std::vector<std::uint16_t> requestsBeforeLogOn;
  std::vector<std::uint16_t> requestsAfterLogOn;
};

class FakeServer {
 public:
  FakeServer() : listener_("127.0.0.1", 0) {
    // A project name of its own, so that what the client remembers about
    // one fake never meets another that the system gave the same port.
    static std::atomic<int> made{0};
    project_ = "Demo" + std::to_string(++made);
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeServer() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t Port() const { return listener_.Port(); }
  const std::string& ProjectName() const { return project_; }
  void Play(const Script& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = s;
  }
  Seen Saw() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void Run() {
    while (!stop_) {
      auto stream = listener_.Accept(stop_);
      if (!stream)
        continue;
      try {
        Serve(std::move(stream));
      } catch (...) {
        // The client hung up or refused to go on: that is its right.
      }
    }
  }

  void Serve(std::unique_ptr<Stream> stream) {
    stream->SetReadTimeout(10000);
    Script script;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      script = script_;
    }
    Channel ch(std::move(stream));
    Frame f = ch.Receive();
    Hello hello = Hello::Decode(f.body);
    Record([&](Seen& s) { s.hellos.push_back(hello.encrypt); });
    if (script.encryptedHellosOnly && !hello.encrypt) {
      ch.Send(FrameKind::Error, EncodeError(ErrorCode::EncryptionRequired, "Encrypted only."));
      return;
    }
    if (script.identity == Identity::Version2 && hello.maxVersion >= kIdentityVersion) {
      ch.Send(FrameKind::Error, EncodeError(ErrorCode::Protocol, "Protocol error."));
      return;
    }
    HelloReply reply;
    reply.version = std::min<std::uint16_t>(hello.maxVersion, kProtocolVersion);
    if (script.identity == Identity::Version2 || script.identity == Identity::AnswersVersion2)
      reply.version = 2;
    X25519KeyPair kp;
    if (hello.encrypt) {
      kp = X25519Generate();
      reply.encrypt = true;
      reply.keyShare = kp.publicKey;
    }
    const bool signs = reply.version >= kIdentityVersion;
    if (signs) {
      reply.serverKey = script.key->publicKey;
      reply.nonce = RandomBytes(32);
      // A signature replayed from another connection: over another nonce.
      std::string signedHello = script.identity == Identity::BadHelloSignature
                                    ? HelloSigned("another connection", reply.EncodeUnsigned())
                                    : HelloSigned(f.body, reply.EncodeUnsigned());
      reply.signature = Ed25519Sign(*script.key, signedHello);
    }
    std::string replyBody = reply.Encode();
    ch.Send(FrameKind::HelloReply, replyBody);
    KeySchedule keys;
    keys.helloHash = Sha256(f.body + replyBody);
    if (hello.encrypt) {
      keys.shared = X25519Shared(kp.secret, hello.keyShare);
      ch.StartEncryption(keys.ServerToClient("handshake"), keys.ClientToServer("handshake"));
    }
    bool loggedOn = false;
    for (;;) {
      f = ch.Receive();
      if (f.kind == FrameKind::Goodbye)
        return;
      if (f.kind == FrameKind::Request) {
        Reader r(f.body);
        std::uint16_t op = r.U16();
        Writer w;
        if (!loggedOn && op == static_cast<std::uint16_t>(Op::ProjectInfo)) {
          Record([&](Seen& s) { s.clearInfoQuestions += hello.encrypt ? 0 : 1; });
          w.U8(0).Bool(script.wantsEncryption);
        } else if (loggedOn) {
          Record([&](Seen& s) { s.requestsAfterLogOn.push_back(op); });
          if (op == static_cast<std::uint16_t>(Op::Folders))
            w.U8(0).Str("/fake/project").Str("/fake/vault");
          else
            w.U8(1).U32(0).Str("The fake answers nothing else.");
        } else {
          Record([&](Seen& s) { s.requestsBeforeLogOn.push_back(op); });
          w.U8(1).U32(0).Str("Log on first.");
        }
        ch.Send(FrameKind::Response, w.Data());
        continue;
      }
      if (f.kind != FrameKind::AuthStart)
        return;
      Record([&](Seen& s) {
        ++s.logOns;
        s.clearLogOns += hello.encrypt ? 0 : 1;
      });
      std::string transcript = f.body;
      Reader start(f.body);
      start.Str(4096);
      std::string clientFirst = start.Str(4096);
      ScramServer scram(hello.encrypt ? keys.helloHash : std::string());
      std::string user;
      if (!scram.ReadClientFirst(clientFirst, user))
        return;
      // Without the password the fake still sends a challenge that looks
      // like any other: a salt, its iteration count, the client's nonce
      // extended.
      Writer challenge;
      std::string serverFirst =
          scram.ServerFirst(MakeScramVerifier(script.password, script.iterations));
      if (signs) {
        SignedChallenge sc;
        sc.serverFirst = serverFirst;
        sc.security = script.signedSecurity.value_or(script.security);
        sc.encryption = script.signedEncryption.value_or(script.wantsEncryption);
        std::string unsignedPart = sc.EncodeUnsigned();
        std::string start = script.identity == Identity::BadLogOnSignature
                                ? std::string("another log on")
                                : transcript;
        challenge.Raw(unsignedPart);
        challenge.Str(Ed25519Sign(*script.key, LogOnSigned(keys.helloHash, start, unsignedPart)));
      } else {
        challenge.Str(serverFirst);
      }
      ch.Send(FrameKind::AuthChallenge, challenge.Data());
      transcript += challenge.Data();
      f = ch.Receive();
      if (f.kind != FrameKind::AuthProof)
        return;
      Record([&](Seen& s) { ++s.proofs; });
      transcript += f.body;
      Reader proof(f.body);
      std::string serverFinal;
      bool passwordRight = scram.ReadClientFinal(proof.Str(4096), serverFinal);
      if (script.proof == Proof::Wrong)
        serverFinal = "v=" + Base64Encode(RandomBytes(32));
      else if (script.proof == Proof::Empty)
        serverFinal.clear();
      else if (!passwordRight)
        return;
      Writer ok;
      ok.Str(serverFinal).Str(user).Bool(script.security);
      ch.Send(FrameKind::AuthOk, ok.Data());
      transcript += ok.Data();
      ch.SetLimit(kMaxSessionBody);
      if (hello.encrypt) {
        KeySchedule session;
        session.shared = keys.shared;
        session.helloHash = Sha256(keys.helloHash + transcript);
        ch.StartEncryption(session.ServerToClient("session"), session.ClientToServer("session"));
      }
      loggedOn = true;
    }
  }

  template <class F>
  void Record(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    f(seen_);
  }

  TcpListener listener_;
  std::string project_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Script script_;
  Seen seen_;
  std::thread thread_;
};

ScmServerDadorer ProjectOn(const FakeServer& fake) {
  ScmServerConnection c;
  c.SetServerDescription("Fake server");
  c.SetServerName("127.0.0.1");
  c.SetServerProtocol("ncacn_ip_tcp");
  c.SetServerEndpoint(std::to_string(fake.Port()));
  return ScmServerDadorer(fake.ProjectName(), fake.ProjectName() + ".cvp", c);
}

servertest::Thrown LogOn(const FakeServer& fake, const std::string& password = "pw",
                         bool requireEncryption = false) {
  ScmServerDadorer project = ProjectOn(fake);
  project.ServerConnectionInfo().SetRequireEncryption(requireEncryption);
  return servertest::Catch([&] { OpenRemoteRepository(project, "alice", password); });
}

servertest::Thrown LogOnWith(const ScmServerDadorer& project) {
  return servertest::Catch([&] { OpenRemoteRepository(project, "alice", "pw"); });
}

// A host's trust that records what it was asked and kept.
struct RecordingTrust : ScmServerTrust {
  bool answer = true;
  std::vector<std::string> asked;
  std::vector<ScmServerConnection> kept;
  bool TrustNewServer(const ScmServerConnection&, const std::string& fingerprint,
                      std::string& refusal) override {
    asked.push_back(fingerprint);
    if (!answer)
      refusal = "the user did not trust " + fingerprint;
    return answer;
  }
  std::string HowToAcceptKey(const ScmServerConnection&, const std::string& fingerprint) override {
    return "say yes to " + fingerprint;
  }
  void Pinned(const ScmServerConnection& server) override { kept.push_back(server); }
};

struct TrustInstalled {
  explicit TrustInstalled(ScmServerTrust* t) { ScmSetServerTrust(t); }
  ~TrustInstalled() { ScmSetServerTrust(nullptr); }
};

}  // namespace

TEST(FakeServer, AnUnprovedLogOnStopsBeforeAnyRequest) {
  struct Case {
    const char* what;
    Script script;
    const char* message;  // a part of the text the user sees; null: the log on goes through
  };
  Script wrongOn, wrongOff, emptyOn, emptyOff, fewRounds, wrongEncrypted;
  wrongOff.security = false;
  emptyOn.proof = Proof::Empty;
  emptyOff.proof = Proof::Empty;
  emptyOff.security = false;
  fewRounds.proof = Proof::Valid;
  fewRounds.iterations = 4096;
  wrongEncrypted.security = false;
  wrongEncrypted.wantsEncryption = true;
  const Case cases[] = {
      {"a wrong proof, security on", wrongOn, "log on proof is wrong"},
      {"a wrong proof, security off", wrongOff, "log on proof is wrong"},
      {"a wrong proof over an encrypted connection", wrongEncrypted, "log on proof is wrong"},
      {"no proof, security on", emptyOn, "sent no log on proof"},
      {"fewer hashing rounds than our server uses", fewRounds, "4096 rounds"},
      // Where the project takes any password the server has nothing to
      // prove: the log on goes through, and the fake sees the request that
      // every other case must not send.
      {"no proof, security off", emptyOff, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer fake;
    fake.Play(c.script);
    servertest::Thrown t = LogOn(fake);
    Seen seen = fake.Saw();
    ASSERT_EQ(seen.logOns, 1);
    if (!c.message) {
      EXPECT_FALSE(t.thrown) << t.text;
      EXPECT_FALSE(seen.requestsAfterLogOn.empty());
      continue;
    }
    EXPECT_TRUE(t.thrown);
    EXPECT_NE(t.text.find("Fake server"), std::string::npos) << t.text;
    EXPECT_NE(t.text.find(c.message), std::string::npos) << t.text;
    EXPECT_TRUE(seen.requestsAfterLogOn.empty()) << seen.requestsAfterLogOn.size() << " requests";
  }
}

TEST(FakeServer, AClearAnswerNeverUndoesEncryption) {
  // The project wanted encryption at the first log on; an impostor on the
  // same address later says in the clear that it does not.
  FakeServer fake;
  Script honest;
  honest.proof = Proof::Valid;
  honest.security = false;
  honest.wantsEncryption = true;
  fake.Play(honest);
  servertest::Thrown first = LogOn(fake);
  ASSERT_FALSE(first.thrown) << first.text;
  Seen before = fake.Saw();
  ASSERT_TRUE(before.hellos.back());

  Script impostor = honest;
  impostor.wantsEncryption = false;
  fake.Play(impostor);
  servertest::Thrown second = LogOn(fake);
  Seen after = fake.Saw();
  EXPECT_FALSE(second.thrown) << second.text;
  ASSERT_GT(after.hellos.size(), before.hellos.size());
  for (std::size_t i = before.hellos.size(); i < after.hellos.size(); ++i)
    EXPECT_TRUE(after.hellos[i]) << "connection " << i << " was clear";
  EXPECT_EQ(after.clearInfoQuestions, before.clearInfoQuestions);
  EXPECT_EQ(after.clearLogOns, 0);
}

TEST(FakeServer, SecurityOnceProvedIsNotGivenUpOnTheServersWord) {
  // A real log on first (the fake knows the password and proves it), then
  // the impostor: no proof, and "security is off".
  FakeServer fake;
  Script honest;
  honest.proof = Proof::Valid;
  fake.Play(honest);
  servertest::Thrown first = LogOn(fake);
  ASSERT_FALSE(first.thrown) << first.text;
  std::size_t requestsBefore = fake.Saw().requestsAfterLogOn.size();
  ASSERT_GT(requestsBefore, 0u);

  Script impostor;
  impostor.proof = Proof::Empty;
  impostor.security = false;
  fake.Play(impostor);
  int proofsBefore = fake.Saw().proofs;
  servertest::Thrown second = LogOn(fake, "any password");
  ASSERT_TRUE(second.thrown);
  EXPECT_NE(second.text.find("checked passwords before"), std::string::npos) << second.text;
  EXPECT_EQ(fake.Saw().requestsAfterLogOn.size(), requestsBefore);
  EXPECT_EQ(fake.Saw().proofs, proofsBefore);
}

TEST(FakeServer, ARecordThatRequiresEncryptionNeverSpeaksInTheClear) {
  FakeServer fake;
  Script script;
  script.proof = Proof::Valid;
  script.security = false;
  script.wantsEncryption = false;  // what an impostor would say
  fake.Play(script);
  servertest::Thrown t = LogOn(fake, "pw", true);
  ASSERT_FALSE(t.thrown) << t.text;
  Seen seen = fake.Saw();
  ASSERT_FALSE(seen.hellos.empty());
  for (bool encrypted : seen.hellos)
    EXPECT_TRUE(encrypted);
  EXPECT_EQ(seen.clearInfoQuestions, 0);
  EXPECT_EQ(seen.clearLogOns, 0);
}

TEST(FakeServer, AServerThatDoesNotProveThePinnedKeyGetsNothingFromThePassword) {
  struct Case {
    const char* what;
    Identity identity;
    const Ed25519KeyPair* key;
    const char* message;
  };
  const Case cases[] = {
      {"a server of version 2", Identity::Version2, &RealKey(), "cannot prove who it is"},
      {"version 2 in answer to version 3", Identity::AnswersVersion2, &RealKey(),
       "cannot prove who it is"},
      {"a hello signature made for another connection", Identity::BadHelloSignature, &RealKey(),
       "signature over the hello is wrong"},
      {"a log on signature over another handshake", Identity::BadLogOnSignature, &RealKey(),
       "signature over the log on is wrong"},
      {"another key than the one pinned", Identity::Signed, &ImpostorKey(),
       "signing key has changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer fake;
    // First contact with the real server pins its key.
    Script honest;
    honest.proof = Proof::Valid;
    fake.Play(honest);
    servertest::Thrown first = LogOn(fake);
    ASSERT_FALSE(first.thrown) << first.text;
    Seen before = fake.Saw();

    Script impostor;
    impostor.proof = Proof::Empty;
    impostor.security = false;  // "any password will do"
    impostor.identity = c.identity;
    impostor.key = c.key;
    fake.Play(impostor);
    servertest::Thrown t = LogOn(fake);
    Seen after = fake.Saw();
    ASSERT_TRUE(t.thrown);
    EXPECT_NE(t.text.find(c.message), std::string::npos) << t.text;
    EXPECT_NE(t.text.find("Fake server"), std::string::npos) << t.text;
    EXPECT_EQ(after.proofs, before.proofs) << "a proof made from the password reached the fake";
    EXPECT_EQ(after.requestsAfterLogOn.size(), before.requestsAfterLogOn.size());
    if (c.key == &ImpostorKey()) {
      // Both keys named, and how to take the new one.
      EXPECT_NE(t.text.find(KeyFingerprint(RealKey().publicKey)), std::string::npos) << t.text;
      EXPECT_NE(t.text.find(KeyFingerprint(ImpostorKey().publicKey)), std::string::npos) << t.text;
    }
  }
}

TEST(FakeServer, NoProjectIsCreatedOnAServerThatCannotProveItself) {
  // A new project's first verifier is made from the password, and what
  // follows is content: neither may reach a server without a key.
  FakeServer fake;
  Script v2;
  v2.identity = Identity::AnswersVersion2;
  fake.Play(v2);
  ProjectRecord record;
  record.name = fake.ProjectName();
  servertest::Thrown t =
      servertest::Catch([&] { CreateRemoteRepository(ProjectOn(fake), record, "alice", "pw"); });
  ASSERT_TRUE(t.thrown);
  EXPECT_NE(t.text.find("cannot prove who it is"), std::string::npos) << t.text;
  EXPECT_TRUE(fake.Saw().requestsBeforeLogOn.empty());
}

TEST(FakeServer, WhatTheRecordPinnedIsNotLoweredInALaterRun) {
  // A new run knows only what the user's record pinned: the key, a project
  // that checks passwords and one that wants encryption. The server (with
  // the right key, as its administrator may) now says otherwise.
  FakeServer fake;
  ProjectMemory::ForgetAllForTests();
  ScmServerDadorer project = ProjectOn(fake);
  std::string name = fake.ProjectName();
  for (char& ch : name)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  project.ServerConnectionInfo().SetServerKeyFingerprint(KeyFingerprint(RealKey().publicKey));

  project.ServerConnectionInfo().SetProjectPins({{name, ScmServerConnection::kPinSecurity}});
  Script noSecurity;
  noSecurity.proof = Proof::Empty;
  noSecurity.security = false;
  fake.Play(noSecurity);
  servertest::Thrown t = LogOnWith(project);
  ASSERT_TRUE(t.thrown);
  EXPECT_NE(t.text.find("checked passwords before"), std::string::npos) << t.text;
  EXPECT_EQ(fake.Saw().proofs, 0);
  EXPECT_TRUE(fake.Saw().requestsAfterLogOn.empty());

  ProjectMemory::ForgetAllForTests();
  project.ServerConnectionInfo().SetProjectPins({{name, ScmServerConnection::kPinEncryption}});
  Script clear;
  clear.proof = Proof::Valid;
  clear.security = false;
  clear.wantsEncryption = false;
  fake.Play(clear);
  Seen before = fake.Saw();
  t = LogOnWith(project);
  EXPECT_FALSE(t.thrown) << t.text;
  Seen seen = fake.Saw();
  ASSERT_GT(seen.hellos.size(), before.hellos.size());
  for (std::size_t i = before.hellos.size(); i < seen.hellos.size(); ++i)
    EXPECT_TRUE(seen.hellos[i]) << "connection " << i << " was clear";
  EXPECT_EQ(seen.clearLogOns, before.clearLogOns);
  EXPECT_EQ(seen.clearInfoQuestions, before.clearInfoQuestions);
}

TEST(FakeServer, TheHostDecidesOnAFirstKeyAndKeepsThePin) {
  FakeServer fake;
  RecordingTrust trust;
  TrustInstalled installed(&trust);
  Script honest;
  honest.proof = Proof::Valid;
  fake.Play(honest);
  const std::string fingerprint = KeyFingerprint(RealKey().publicKey);

  trust.answer = false;
  servertest::Thrown refused = LogOn(fake);
  ASSERT_TRUE(refused.thrown);
  EXPECT_NE(refused.text.find("did not trust " + fingerprint), std::string::npos) << refused.text;
  EXPECT_EQ(fake.Saw().proofs, 0);
  EXPECT_TRUE(trust.kept.empty());

  trust.answer = true;
  servertest::Thrown first = LogOn(fake);
  ASSERT_FALSE(first.thrown) << first.text;
  ASSERT_FALSE(trust.kept.empty());
  EXPECT_EQ(trust.kept.front().ServerKeyFingerprint(), fingerprint);
  EXPECT_NE(trust.kept.back().ProjectPins().size(), 0u);
  std::size_t asked = trust.asked.size();

  // The kept record is what a later run starts from: no question, and a
  // changed key is refused with the host's way to accept it.
  ProjectMemory::ForgetAllForTests();
  ScmServerDadorer project = ProjectOn(fake);
  project.SetServerConnectionInfo(trust.kept.back());
  EXPECT_FALSE(LogOnWith(project).thrown);
  EXPECT_EQ(trust.asked.size(), asked);
  Script impostor = honest;
  impostor.key = &ImpostorKey();
  fake.Play(impostor);
  servertest::Thrown changed = LogOnWith(project);
  ASSERT_TRUE(changed.thrown);
  EXPECT_NE(changed.text.find("say yes to " + KeyFingerprint(ImpostorKey().publicKey)),
            std::string::npos)
      << changed.text;
}

TEST(FakeServer, AnUnauthenticatedServerIsUsedOnlyWhereTheUserAllowedIt) {
  FakeServer fake;
  Script v2;
  v2.identity = Identity::Version2;
  v2.proof = Proof::Valid;
  fake.Play(v2);
  ScmServerDadorer project = ProjectOn(fake);
  servertest::Thrown refused = LogOnWith(project);
  ASSERT_TRUE(refused.thrown);
  EXPECT_NE(refused.text.find("allow an unauthenticated server"), std::string::npos)
      << refused.text;
  EXPECT_EQ(fake.Saw().proofs, 0);

  project.ServerConnectionInfo().SetAllowUnauthenticated(true);
  servertest::Thrown allowed = LogOnWith(project);
  EXPECT_FALSE(allowed.thrown) << allowed.text;
  EXPECT_FALSE(fake.Saw().requestsAfterLogOn.empty());

  // One that also takes encrypted hellos only: both answers are followed,
  // in either order.
  FakeServer strict;
  v2.encryptedHellosOnly = true;
  strict.Play(v2);
  ScmServerDadorer strictProject = ProjectOn(strict);
  strictProject.ServerConnectionInfo().SetAllowUnauthenticated(true);
  servertest::Thrown both = LogOnWith(strictProject);
  EXPECT_FALSE(both.thrown) << both.text;
  EXPECT_FALSE(strict.Saw().requestsAfterLogOn.empty());
  EXPECT_TRUE(strict.Saw().hellos.back());
}
