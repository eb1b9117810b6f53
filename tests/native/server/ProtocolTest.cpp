// The protocol's building blocks: published test vectors for the
// primitives, the frame decoder's refusals, and the sealed channel.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "remote/Channel.h"
#include "remote/Crypto.h"
#include "remote/Records.h"
#include "remote/Scram.h"
#include "remote/Wire.h"

using namespace dadorer::remote;
using dadorer::FileRecord;
using dadorer::RevisionRecord;

namespace {

// Reading each byte as unsigned char keeps bytes from 0x80 up from becoming a negative index: 0xd3
// gives d[13] and d[3], "d3".
std::string Hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Takes two digits at a time, so "7f" becomes the byte 127. An odd last digit is dropped, and a
// pair without a hex digit makes std::stoi throw.
std::string Unhex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

}  // namespace

TEST(Primitives, PublishedVectors) {
  // RFC 7748, 6.1: Alice's and Bob's keys and their shared secret.
  std::string alice = Unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  std::string bobPub = Unhex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  // Alice's secret key is combined with Bob's public key; X25519 gives Bob the same result from
  // his secret and her public key.
  EXPECT_EQ(Hex(X25519Shared(alice, bobPub)),
            "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");

  // RFC 5869, test case 1.
  EXPECT_EQ(Hex(Hkdf(Unhex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"),
                     Unhex("000102030405060708090a0b0c"), Unhex("f0f1f2f3f4f5f6f7f8f9"), 42)),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
            "34007208d5b887185865");

  // RFC 8439, 2.8.2: the tag of the sunscreen example.
  std::string key = Unhex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  std::string nonce = Unhex("070000004041424344454647");
  std::string aad = Unhex("50515253c0c1c2c3c4c5c6c7");
  std::string plain =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  std::string sealed = AeadSeal(key, nonce, aad, plain);
  // The sealed text is the ciphertext followed by its 16-byte tag, so the tag is cut from the end
  // and the ciphertext is compared from the start.
  EXPECT_EQ(Hex(sealed.substr(sealed.size() - 16)), "1ae10b594f09e26a7e902ecbd0600691");
  EXPECT_EQ(Hex(sealed.substr(0, 8)), "d31a8d34648e60db");
  std::string back;
  ASSERT_TRUE(AeadOpen(key, nonce, aad, sealed, back));
  EXPECT_EQ(back, plain);
  // One flipped bit at offset 0 damages the ciphertext, one in the last byte damages the tag. Both
  // must fail, and a failed opening must also empty `back`, which still holds the plaintext from
  // the good opening above.
  for (std::size_t at : {std::size_t(0), sealed.size() - 1}) {
    std::string bad = sealed;
    bad[at] ^= 1;
    EXPECT_FALSE(AeadOpen(key, nonce, aad, bad, back)) << "flip at " << at;
    EXPECT_TRUE(back.empty());
  }
  // The additional data is not carried inside the sealed text but is covered by the tag, so the
  // right key and nonce are not enough.
  EXPECT_FALSE(AeadOpen(key, nonce, "other", sealed, back));
}

TEST(Primitives, Ed25519SignaturesAndFingerprints) {
  // RFC 8032, section 7.1, test 1 (the empty message).
  Ed25519KeyPair rfc;
  rfc.secret = Unhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  rfc.publicKey = Unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const std::string sig = Ed25519Sign(rfc, "");
  EXPECT_EQ(Hex(sig),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e"
            "39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_TRUE(Ed25519Verify(rfc.publicKey, "", sig));

  Ed25519KeyPair a = Ed25519Generate(), b = Ed25519Generate();
  ASSERT_EQ(a.publicKey.size(), 32u);
  EXPECT_NE(a.publicKey, b.publicKey);
  std::string s = Ed25519Sign(a, "hello");
  EXPECT_TRUE(Ed25519Verify(a.publicKey, "hello", s));
  std::string flipped = s;
  flipped[10] ^= 1;
  EXPECT_FALSE(Ed25519Verify(a.publicKey, "hello", flipped));
  EXPECT_FALSE(Ed25519Verify(a.publicKey, "hellp", s));
  EXPECT_FALSE(Ed25519Verify(b.publicKey, "hello", s));
  EXPECT_FALSE(Ed25519Verify(a.publicKey.substr(1), "hello", s));
  EXPECT_FALSE(Ed25519Verify(a.publicKey, "hello", s.substr(1)));
  EXPECT_EQ(KeyFingerprint(a.publicKey).rfind("SHA256:", 0), 0u);
  EXPECT_EQ(KeyFingerprint(a.publicKey).size(), 7u + 43u);
  EXPECT_NE(KeyFingerprint(a.publicKey), KeyFingerprint(b.publicKey));
}

TEST(Codec, HellosOfVersionThreeCarryNoncesAndTheServersKey) {
  Hello h;
  h.nonce = RandomBytes(32);
  Hello back = Hello::Decode(h.Encode());
  EXPECT_EQ(back.nonce, h.nonce);
  // An older client's hello has no nonce and is read as before.
  Hello old;
  old.maxVersion = 2;
  EXPECT_TRUE(Hello::Decode(old.Encode()).nonce.empty());
  Hello noNonce;  // offers version 3 without one
  EXPECT_THROW(Hello::Decode(noNonce.Encode()), ProtocolError);

  HelloReply r;
  r.serverKey = std::string(32, 'k');
  r.nonce = std::string(32, 'n');
  r.signature = std::string(64, 's');
  HelloReply rb = HelloReply::Decode(r.Encode());
  EXPECT_EQ(rb.serverKey, r.serverKey);
  EXPECT_EQ(rb.signature, r.signature);
  EXPECT_EQ(r.Encode().substr(0, r.EncodeUnsigned().size()), r.EncodeUnsigned());
  for (std::string HelloReply::*field :
       {&HelloReply::serverKey, &HelloReply::nonce, &HelloReply::signature}) {
    HelloReply bad = r;
    (bad.*field).pop_back();
    EXPECT_THROW(HelloReply::Decode(bad.Encode()), ProtocolError);
  }

  SignedChallenge c;
  c.serverFirst = "r=abc,s=c2FsdA==,i=10000";
  c.security = false;
  c.encryption = true;
  c.signature = std::string(64, 'x');
  Writer w;
  w.Str(c.signature);
  std::string body = c.EncodeUnsigned() + w.Data(), unsignedPart;
  SignedChallenge cb = SignedChallenge::Decode(body, unsignedPart);
  EXPECT_EQ(unsignedPart, c.EncodeUnsigned());
  EXPECT_EQ(cb.serverFirst, c.serverFirst);
  EXPECT_FALSE(cb.security);
  EXPECT_TRUE(cb.encryption);
  // A signature made for one step is never good for the other.
  EXPECT_NE(HelloSigned("a", "b"), LogOnSigned("", "a", "b"));
}

TEST(Primitives, SmallOrderPeerKeyRefused) {
  auto kp = X25519Generate();
  // A peer key of small order would fix the shared secret whatever our own key is, so the call
  // must throw instead of returning a value; a freshly generated pair will therefore do.
  EXPECT_THROW(X25519Shared(kp.secret, std::string(32, '\0')), std::runtime_error);
}

TEST(Primitives, Base64) {
  struct Case {
    const char* raw;
    const char* text;
  };
  // The inputs run through two padding signs, one, none, and a text of more than one group of
  // four.
  for (auto c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                 Case{"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(Base64Encode(c.raw), c.text);
    std::string back;
    ASSERT_TRUE(Base64Decode(c.text, back));
    EXPECT_EQ(back, c.raw);
  }
  std::string out;
  // In turn: a length that is no multiple of four, three padding signs, a character outside the
  // alphabet, padding at the front, and data after padding.
  for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg=="})
    EXPECT_FALSE(Base64Decode(bad, out)) << bad;
}

TEST(Scram, Rfc7677Example) {
  // The published example uses 4096 rounds, fewer than a client accepts from a server.
  ScramClient c("user", "pencil", "", "rOprNGfwEbeRWgbNEkqO", 4096);
  EXPECT_EQ(c.ClientFirst(), "n,,n=user,r=rOprNGfwEbeRWgbNEkqO");
  // In the expected answer, "biws" is Base64 for "n,,", the header that opened the first message.
  EXPECT_EQ(c.ClientFinal("r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                          "s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096"),
            "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
            "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
  EXPECT_TRUE(c.VerifyServerFinal("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="));
  // Only the first character of the signature differs from the line above, 7 for 6.
  EXPECT_FALSE(c.VerifyServerFinal("v=7rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="));
}

namespace {

// One whole exchange; returns whether the server accepted and the client
// accepted the server.
bool Exchange(const ScramVerifier& v, const std::string& password, const std::string& clientBinding,
              const std::string& serverBinding, std::string* userSeen = nullptr) {
  // The name holds the two characters SCRAM must escape, sent as =2C and =3D; the caller checks
  // that the server gets them back unescaped.
  ScramClient c("Ann,=x", password, clientBinding);
  ScramServer s(serverBinding);
  std::string user;
  if (!s.ReadClientFirst(c.ClientFirst(), user))
    return false;
  // Set as soon as the first message is read, so the caller gets the name even when the proof is
  // refused later.
  if (userSeen)
    *userSeen = user;
  std::string serverFinal;
  // The server builds its challenge from the verifier, the client answers it with a proof, and the
  // server checks that proof before it hands out the final message the client verifies.
  if (!s.ReadClientFinal(c.ClientFinal(s.ServerFirst(v)), serverFinal))
    return false;
  return c.VerifyServerFinal(serverFinal);
}

}  // namespace

TEST(Scram, ExchangeAndRefusals) {
  ScramVerifier v = MakeScramVerifier("s3cret", kMinScramIterations);
  std::string user;
  EXPECT_TRUE(Exchange(v, "s3cret", "", "", &user));
  EXPECT_EQ(user, "Ann,=x");
  EXPECT_TRUE(Exchange(v, "s3cret", "binding", "binding"));
  EXPECT_FALSE(Exchange(v, "S3cret", "", ""));
  EXPECT_FALSE(Exchange(v, "", "", ""));
  // A proof made for another key exchange (a relay in the middle) fails,
  // and so does a client that claims no binding where there is one.
  EXPECT_FALSE(Exchange(v, "s3cret", "binding", "other"));
  EXPECT_FALSE(Exchange(v, "s3cret", "", "binding"));
  EXPECT_TRUE(ScramVerifierMatches(v, "s3cret"));
  // The trailing space counts: passwords are matched exactly, without trimming.
  EXPECT_FALSE(ScramVerifierMatches(v, "s3cret "));
}

TEST(Scram, ClientRefusesWeakOrForeignChallenge) {
  // SCRAM wants the server's nonce to start with the client's and add to it, so neither
  // "other-nonce" nor a bare "NONCE" will do. The other rows have one round, a count beyond 32
  // bits, an empty salt, no count, or no fields at all.
  for (const char* serverFirst :
       {"r=other-nonce,s=QUJD,i=4096", "r=NONCEx,s=QUJD,i=1", "r=NONCEx,s=QUJD,i=99999999999",
        "r=NONCEx,s=,i=4096", "r=NONCEx,s=QUJD", "garbage", "r=NONCE,s=QUJD,i=4096"}) {
    ScramClient c("u", "p", "", "NONCE");
    // The message is not needed here, but the exchange has to begin before a challenge can be
    // answered.
    c.ClientFirst();
    EXPECT_THROW(c.ClientFinal(serverFirst), std::runtime_error) << serverFirst;
  }
}

TEST(Scram, ServerRefusesMalformedClientFirst) {
  std::string user;
  // Besides missing or empty names and nonces, the rows hold "=ZZ", which is not one of SCRAM's
  // two escapes, and the flags "y" and "p=tls-unique" in place of "n".
  for (const char* first : {"", "n,,", "n,,r=abc", "n,,n=,r=abc", "n,,n=a=ZZ,r=abc", "y,,n=a,r=b",
                            "n,,n=a,r=", "p=tls-unique,,n=a,r=b"}) {
    ScramServer s("");
    EXPECT_FALSE(s.ReadClientFirst(first, user)) << first;
  }
}

struct DecoderCase {
  const char* what;
  std::string bytes;
  bool throws;
  // Frames decoded in all, or before the refusal if the case throws.
  int frames;
};

TEST(FrameDecoder, Cases) {
  // Eight bytes: four of length, one of kind, three of body. The cases below cut it at 5, just
  // after the header, and at 6, one byte into the body.
  std::string ok = EncodeFrame(FrameKind::Request, "abc");
  std::string empty = EncodeFrame(FrameKind::Goodbye, "");
  // The explicit length is needed because the literal contains zero bytes, at which a plain
  // conversion to std::string would stop.
  std::string huge = std::string("\x00\x01\x00\x00", 4) + "\x07";  // 65536 > handshake limit
  // The announced length of 1 counts only the body "x", not the kind byte before it.
  std::string unknownKind = std::string("\x00\x00\x00\x01", 4) + "\x63" + "x";
  const DecoderCase cases[] = {
      {"one frame", ok, false, 1},
      {"two frames in one read", ok + empty, false, 2},
      {"header only", ok.substr(0, 5), false, 0},
      {"body cut short", ok.substr(0, 6), false, 0},
      {"oversized announcement", huge, true, 0},
      {"unknown kind", unknownKind, true, 0},
      {"good frame then garbage", ok + std::string("\xff\xff\xff\xff\x07", 5), true, 1},
  };
  for (const auto& c : cases) {
    FrameDecoder d(kMaxHandshakeBody);
    int frames = 0;
    bool threw = false;
    try {
      // Byte by byte: the refusal must come as soon as the header is in.
      for (char b : c.bytes) {
        d.Feed(&b, 1);
        // Drained after each byte, so frames completed before a refusal are counted: in the last
        // case the first 8 bytes give one frame, and the 5 that follow throw.
        while (d.Next())
          ++frames;
      }
    } catch (const ProtocolError&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.throws) << c.what;
    EXPECT_EQ(frames, c.frames) << c.what;
  }
}

TEST(FrameDecoder, LimitRaisedAfterLogOn) {
  std::string body(kMaxHandshakeBody + 1, 'x');
  std::string frame = EncodeFrame(FrameKind::Request, body);
  FrameDecoder d(kMaxHandshakeBody);
  // The body is one byte over the limit, and Feed itself must throw, without waiting for Next.
  EXPECT_THROW(d.Feed(frame.data(), frame.size()), ProtocolError);
  // The same bytes go to a second decoder built with the session limit; the first one is not used
  // again after its refusal.
  FrameDecoder later(kMaxSessionBody);
  later.Feed(frame.data(), frame.size());
  auto f = later.Next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->body.size(), body.size());
}

TEST(Codec, ReadsAreBounded) {
  Writer w;
  w.U8(7)
      .U16(0xBEEF)
      .U32(0xDEADBEEF)
      .U64(0x0102030405060708ull)
      .Bool(true)
      .Str("héllo")
      .StrList({"a", "", "c"});
  // The encoding carries no field types, so the reads must follow the order of the writes exactly.
  Reader r(w.Data());
  EXPECT_EQ(r.U8(), 7);
  EXPECT_EQ(r.U16(), 0xBEEF);
  EXPECT_EQ(r.U32(), 0xDEADBEEFu);
  EXPECT_EQ(r.U64(), 0x0102030405060708ull);
  EXPECT_TRUE(r.Bool());
  EXPECT_EQ(r.Str(), "héllo");
  EXPECT_EQ(r.StrList(), (std::vector<std::string>{"a", "", "c"}));
  EXPECT_NO_THROW(r.End());

  // A length beyond the body, a list count that cannot fit, a flag of 2,
  // trailing bytes: all refused.
  Writer longStr;
  // The string announces 1000 bytes and only three follow.
  longStr.U32(1000).Raw("abc");
  EXPECT_THROW(Reader(longStr.Data()).Str(), ProtocolError);
  Writer hugeList;
  hugeList.U32(0xFFFFFFFF);
  EXPECT_THROW(Reader(hugeList.Data()).StrList(), ProtocolError);
  EXPECT_THROW(Reader(std::string("\x02", 1)).Bool(), ProtocolError);
  // The argument to Str is the longest string accepted: six bytes against a limit of 3.
  EXPECT_THROW(Reader(Writer().Str("abcdef").Data()).Str(3), ProtocolError);
  Reader trailing("xy");
  // Takes "x" and leaves "y", which End must not let pass.
  trailing.U8();
  EXPECT_THROW(trailing.End(), ProtocolError);
}

// Texts at the longest the protocol takes are read; one byte more is refused
// with its message, in the reader itself and in each kind of record field.
TEST(Codec, TextsAtTheirLimit) {
  auto refusal = [](auto&& read) -> std::string {
    try {
      read();
    } catch (const ProtocolError& e) {
      return e.what();
    }
    return "";
  };
  for (std::uint32_t limit : {1u, 64u, kMaxRecordName}) {
    SCOPED_TRACE(limit);
    const std::string at(limit, 'x'), over(limit + 1, 'x');
    EXPECT_EQ(Reader(Writer().Str(at).Data()).Str(limit), at);
    EXPECT_EQ(Reader(Writer().Str(at).Data()).StrView(limit), at);
    EXPECT_EQ(refusal([&] { Reader(Writer().Str(over).Data()).Str(limit); }),
              "a text longer than allowed");
    EXPECT_EQ(refusal([&] { Reader(Writer().Str(over).Data()).StrView(limit); }),
              "a text longer than allowed");
  }

  struct Field {
    const char* name;
    std::uint32_t limit;
    std::function<std::string(const std::string&)> roundTrip;  // the text read back
  };
  const std::vector<Field> fields = {
      {"file name", kMaxRecordName,
       [](const std::string& t) {
         FileRecord f;
         f.name = t;
         Writer w;
         Put(w, f);
         Reader r(w.Data());
         FileRecord back;
         Get(r, back);
         return back.name;
       }},
      {"lock note", kMaxRecordText,
       [](const std::string& t) {
         FileRecord f;
         f.lock.note = t;
         Writer w;
         Put(w, f);
         Reader r(w.Data());
         FileRecord back;
         Get(r, back);
         return back.lock.note;
       }},
      {"check-in comment", kMaxRecordText,
       [](const std::string& t) {
         RevisionRecord v;
         v.comment = t;
         Writer w;
         Put(w, v);
         Reader r(w.Data());
         RevisionRecord back;
         Get(r, back);
         return back.comment;
       }},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    const std::string at(f.limit, 'y');
    EXPECT_EQ(f.roundTrip(at), at);
    EXPECT_EQ(refusal([&] { f.roundTrip(at + "y"); }), "a text longer than allowed");
  }
}

namespace {

// Two channels joined over loopback TCP.
struct ChannelPair {
  std::unique_ptr<Channel> client, server;
  std::unique_ptr<TcpListener> listener;
  ChannelPair() {
    // Port 0 lets the system pick a free port, which the client then asks the listener for.
    listener = std::make_unique<TcpListener>("127.0.0.1", 0);
    std::unique_ptr<Stream> accepted;
    // Accept waits for a client, so it runs on its own thread while this one connects. `accepted`
    // may be used only after the join.
    std::thread t([&] {
      std::atomic<bool> stop{false};
      accepted = listener->Accept(stop);
    });
    client = std::make_unique<Channel>(ConnectTcp("127.0.0.1", listener->Port()));
    t.join();
    // With time-outs on both ends, a test waiting for a frame that never comes fails instead of
    // hanging.
    accepted->SetReadTimeout(10000);
    client->GetStream().SetReadTimeout(10000);
    server = std::make_unique<Channel>(std::move(accepted));
  }
};

}  // namespace

TEST(Channel, SealedFramesAndTampering) {
  ChannelPair p;
  std::string k1 = RandomBytes(32), k2 = RandomBytes(32);
  // The first key seals what this end sends and the second opens what it receives, so the two ends
  // take them in opposite order.
  p.client->StartEncryption(k1, k2);
  p.server->StartEncryption(k2, k1);
  p.client->Send(FrameKind::Request, "first");
  p.client->Send(FrameKind::Request, "second");
  EXPECT_EQ(p.server->Receive().body, "first");
  EXPECT_EQ(p.server->Receive().body, "second");
  p.server->Send(FrameKind::Response, "back");
  EXPECT_EQ(p.client->Receive().body, "back");

  // A raw frame written by someone without the key fails its check.
  std::string forged = EncodeFrame(FrameKind::Request, std::string(40, 'A'));
  p.client->GetStream().WriteAll(forged.data(), forged.size());
  EXPECT_THROW(p.server->Receive(), ProtocolError);
}

TEST(Channel, ReplayedFrameFails) {
  ChannelPair p;
  std::string k1 = RandomBytes(32), k2 = RandomBytes(32);
  // Only the server's end is encrypted; the client's channel just carries the raw bytes made
  // below.
  p.server->StartEncryption(k2, k1);
  // Seal frame 0 by hand and send it twice: the second copy carries the
  // wrong sequence number for its position.
  std::string body = "lock";
  // The length covers body and tag, here 4 + 16 = 20, and fits in the lowest byte. The same header
  // is passed to AeadSeal as additional data, so it must match what is sent.
  std::string header =
      std::string("\x00\x00\x00", 3) + static_cast<char>(body.size() + kAeadTag) + "\x07";
  // The twelve zero bytes are the nonce for sequence number 0, the first frame in this direction.
  std::string frame = header + AeadSeal(k1, std::string(12, '\0'), header, body);
  p.client->GetStream().WriteAll(frame.data(), frame.size());
  p.client->GetStream().WriteAll(frame.data(), frame.size());
  EXPECT_EQ(p.server->Receive().body, "lock");
  EXPECT_THROW(p.server->Receive(), ProtocolError);
}

TEST(Channel, EndInsideFrameIsAnErrorEndBetweenFramesIsClosed) {
  {
    ChannelPair p;
    std::string frame = EncodeFrame(FrameKind::Request, "abcdef");
    // Seven bytes are the 5-byte header and two of the six body bytes, so the stream ends inside
    // the frame.
    p.client->GetStream().WriteAll(frame.data(), 7);
    p.client.reset();
    EXPECT_THROW(p.server->Receive(), ProtocolError);
  }
  {
    ChannelPair p;
    p.client->Send(FrameKind::Goodbye, "");
    p.client.reset();
    // The frame sent before the close is still delivered; only the next Receive reports the end,
    // as ConnectionClosed since no frame had begun.
    EXPECT_EQ(p.server->Receive().kind, FrameKind::Goodbye);
    EXPECT_THROW(p.server->Receive(), ConnectionClosed);
  }
}
