// libFuzzer target: everything a peer can send before it has logged on
// (frames in arbitrary pieces, hello bodies, error bodies, SCRAM messages,
// value lists) must be refused with ProtocolError or accepted, never crash,
// read out of bounds or allocate beyond the frame limit.
#include <cstdint>
#include <cstring>
#include <string>

#include "remote/Channel.h"
#include "remote/Records.h"
#include "remote/Scram.h"
#include "remote/Wire.h"

using namespace dadorer::remote;

static void Body(const std::string& body) {
  try {
    Hello::Decode(body);
  } catch (const ProtocolError&) {
  }
  try {
    HelloReply::Decode(body);
  } catch (const ProtocolError&) {
  }
  try {
    ErrorCode code;
    std::string msg;
    DecodeError(body, code, msg);
  } catch (const ProtocolError&) {
  }
  try {
    Reader r(body);
    r.Str(4096);
    r.StrList(1000, 4096);
    r.U64();
    r.Bool();
    r.End();
  } catch (const ProtocolError&) {
  }
  // The records a logged-on client sends in requests.
  auto records = [&](auto value) {
    try {
      Reader r(body);
      Get(r, value);
      r.End();
    } catch (const ProtocolError&) {
    }
  };
  records(dadorer::ProjectRecord{});
  records(dadorer::UserRecord{});
  records(dadorer::SubprojectRecord{});
  records(dadorer::FileRecord{});
  records(dadorer::NewRevision{});
  records(dadorer::CheckInResult{});
  records(dadorer::ChangeSet{});
  records(ScramVerifier{});
  try {
    Reader r(body);
    GetList<dadorer::RevisionRecord>(r);
    GetList<dadorer::AuditRecord>(r);
  } catch (const ProtocolError&) {
  }
  std::string user, serverFinal;
  ScramServer s("");
  if (s.ReadClientFirst(body, user))
    s.ReadClientFinal(body, serverFinal);
  std::string unescaped;
  ScramUnescapeName(body, unescaped);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  // The first byte picks the piece size, so frames arrive split anywhere.
  std::size_t piece = 1 + data[0] % 17;
  FrameDecoder d(data[0] & 0x80 ? kMaxSessionBody : kMaxHandshakeBody);
  try {
    for (std::size_t i = 1; i < size; i += piece) {
      std::size_t n = size - i < piece ? size - i : piece;
      d.Feed(data + i, n);
      while (auto f = d.Next()) {
        if (f->body.size() > d.Limit())
          __builtin_trap();
        Body(f->body);
      }
    }
  } catch (const ProtocolError&) {
  }
  return 0;
}
