// Delta encoding of text revisions.
//
// Layout (integers are LEB128 varints unless said otherwise):
//   "DLT" 0x01                      magic and format version
//   base size, base CRC-32 (4 bytes, little endian)
//   target size, target CRC-32 (4 bytes)
//   hunk count, then per hunk:
//     bytes of base kept, bytes of base dropped, bytes inserted, the bytes
//   CRC-32 of everything before it (4 bytes)
// The base left after the last hunk is kept. Every count is checked against
// what remains of the base, of the delta and of the announced target before
// anything is copied or allocated, so a damaged delta is refused rather than
// read past its end or allowed to claim memory.
#include "LineDelta.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

#include "LineDiff.h"

namespace dadorer::delta {

namespace {

constexpr char kMagic[4] = {'D', 'L', 'T', 0x01};
constexpr std::size_t kTrailer = 4;

// A delta without its trailing checksum.
std::string_view Body(std::string_view delta) {
  return delta.size() >= kTrailer ? delta.substr(0, delta.size() - kTrailer) : delta;
}

std::uint32_t Crc(std::string_view data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* p = reinterpret_cast<const Bytef*>(data.data());
  std::size_t left = data.size();
  while (left > 0) {
    uInt chunk = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    crc = crc32(crc, p, chunk);
    p += chunk;
    left -= chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

void PutVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

[[noreturn]] void Damaged(const char* what) {
  throw std::runtime_error(std::string("The stored delta is damaged: ") + what + ".");
}

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  std::uint64_t Varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= data_.size())
        Damaged("it ends too early");
      auto byte = static_cast<unsigned char>(data_[pos_++]);
      if (shift == 63 && (byte & 0x7E) != 0)
        Damaged("a count is out of range");
      v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0)
        return v;
    }
    Damaged("a count is out of range");
  }

  std::uint32_t U32() {
    if (data_.size() - pos_ < 4)
      Damaged("it ends too early");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data_[pos_++])) << (8 * i);
    return v;
  }

  std::string_view Bytes(std::uint64_t n) {
    if (n > data_.size() - pos_)
      Damaged("an insertion runs past its end");
    std::string_view s = data_.substr(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return s;
  }

  std::size_t Left() const { return data_.size() - pos_; }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

struct Hunk {
  std::size_t keep = 0, drop = 0;
  std::string_view insert;
};

std::string_view Span(std::string_view text, const std::vector<std::string_view>& lines,
                      std::size_t from, std::size_t to) {
  if (from == to)
    return {};
  const char* begin = lines[from].data();
  const char* end = lines[to - 1].data() + lines[to - 1].size();
  return text.substr(static_cast<std::size_t>(begin - text.data()),
                     static_cast<std::size_t>(end - begin));
}

// Hunks from the marks of the diff. False when the kept lines of the two
// sides disagree (a fault of the diff), so the caller falls back to a single
// hunk that replaces everything rather than write a wrong delta.
bool BuildHunks(std::string_view base, std::string_view target,
                const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
                const LineDiffResult& diff, std::vector<Hunk>& hunks) {
  std::size_t i = 0, j = 0, kept = 0;
  while (i < a.size() || j < b.size()) {
    std::size_t i0 = i, j0 = j;
    while (i < a.size() && diff.removed[i])
      ++i;
    while (j < b.size() && diff.added[j])
      ++j;
    if (i != i0 || j != j0) {
      Hunk h;
      h.keep = kept;
      h.drop = Span(base, a, i0, i).size();
      h.insert = Span(target, b, j0, j);
      hunks.push_back(h);
      kept = 0;
      continue;
    }
    if (i >= a.size() || j >= b.size() || a[i] != b[j])
      return false;
    kept += a[i].size();
    ++i;
    ++j;
  }
  return true;
}

}  // namespace

std::string Encode(std::string_view base, std::string_view target) {
  std::vector<Hunk> hunks;
  if (base != target) {
    std::vector<std::string_view> a = SplitLines(base), b = SplitLines(target);
    LineDiffResult diff = DiffLines(a, b);
    if (!BuildHunks(base, target, a, b, diff, hunks)) {
      hunks.clear();
      hunks.push_back({0, base.size(), target});
    }
  }

  std::size_t inserted = 0;
  for (const Hunk& h : hunks)
    inserted += h.insert.size();
  std::string out;
  out.reserve(32 + hunks.size() * 6 + inserted);
  out.append(kMagic, sizeof kMagic);
  PutVarint(out, base.size());
  PutU32(out, Crc(base));
  PutVarint(out, target.size());
  PutU32(out, Crc(target));
  PutVarint(out, hunks.size());
  for (const Hunk& h : hunks) {
    PutVarint(out, h.keep);
    PutVarint(out, h.drop);
    PutVarint(out, h.insert.size());
    out.append(h.insert);
  }
  PutU32(out, Crc(out));
  return out;
}

namespace {

struct Header {
  std::uint64_t baseSize = 0, targetSize = 0;
  std::uint32_t baseCrc = 0, targetCrc = 0;
};

// Checks the frame (magic, trailing checksum) and reads the header; the
// reader is left at the hunk count.
Header ReadHeader(std::string_view delta, Reader& r) {
  if (delta.size() < sizeof kMagic + kTrailer ||
      delta.substr(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic))
    Damaged("it is not a delta of a known format");
  std::string_view body = delta.substr(0, delta.size() - kTrailer);
  Reader trailer(delta.substr(body.size()));
  if (trailer.U32() != Crc(body))
    Damaged("its checksum does not match");
  r.Bytes(sizeof kMagic);
  Header h;
  h.baseSize = r.Varint();
  h.baseCrc = r.U32();
  h.targetSize = r.Varint();
  h.targetCrc = r.U32();
  return h;
}

}  // namespace

std::size_t TargetSize(std::string_view delta) {
  Reader r(Body(delta));
  Header h = ReadHeader(delta, r);
  if (h.targetSize > std::numeric_limits<std::size_t>::max())
    Damaged("a size is out of range");
  return static_cast<std::size_t>(h.targetSize);
}

namespace {

// Applies one delta whose header has been read. The checks of the base's and
// the result's checksums are the caller's choice: along a chain only the
// ends need hashing, the links are checked header against header.
void ApplyBody(std::string_view base, std::string_view delta, Reader& r, const Header& h,
               std::string& out) {
  // Every byte of the target comes from the base or from the delta itself.
  if (h.targetSize > static_cast<std::uint64_t>(base.size()) + delta.size())
    Damaged("its target size is impossible");
  std::uint64_t hunks = r.Varint();
  if (hunks > r.Left() / 3)
    Damaged("its hunk count is impossible");
  out.clear();
  out.reserve(static_cast<std::size_t>(h.targetSize));
  std::size_t pos = 0;  // in base
  for (std::uint64_t n = 0; n < hunks; ++n) {
    std::uint64_t keep = r.Varint(), drop = r.Varint(), insert = r.Varint();
    std::size_t left = base.size() - pos;
    if (keep > left || drop > left - keep)
      Damaged("a hunk runs past the end of the base");
    if (keep > h.targetSize - out.size())
      Damaged("it makes more than its target size");
    out.append(base.substr(pos, static_cast<std::size_t>(keep)));
    pos += static_cast<std::size_t>(keep + drop);
    std::string_view bytes = r.Bytes(insert);
    if (bytes.size() > h.targetSize - out.size())
      Damaged("it makes more than its target size");
    out.append(bytes);
  }
  if (r.Left() != 0)
    Damaged("it has bytes after its last hunk");
  if (base.size() - pos != h.targetSize - out.size())
    Damaged("it does not make its target size");
  out.append(base.substr(pos));
}

[[noreturn]] void WrongBase() {
  throw std::runtime_error("The delta was made against another revision than the one given.");
}

}  // namespace

std::string Apply(std::string_view base, std::string_view delta) {
  Reader r(Body(delta));
  Header h = ReadHeader(delta, r);
  if (h.baseSize != base.size() || h.baseCrc != Crc(base))
    WrongBase();
  std::string out;
  ApplyBody(base, delta, r, h, out);
  if (Crc(out) != h.targetCrc)
    Damaged("the result does not match its checksum");
  return out;
}

std::string ApplyChain(std::string_view base, const std::vector<std::string_view>& deltas) {
  std::string current(base), next;
  Header previous;
  for (std::size_t i = 0; i < deltas.size(); ++i) {
    Reader r(Body(deltas[i]));
    Header h = ReadHeader(deltas[i], r);
    if (i == 0 ? (h.baseSize != base.size() || h.baseCrc != Crc(base))
               : (h.baseSize != previous.targetSize || h.baseCrc != previous.targetCrc))
      WrongBase();
    ApplyBody(current, deltas[i], r, h, next);
    current.swap(next);
    previous = h;
  }
  if (!deltas.empty() && Crc(current) != previous.targetCrc)
    Damaged("the result does not match its checksum");
  return current;
}

bool LooksLikeText(std::string_view content) {
  std::string_view head = content.substr(0, std::min<std::size_t>(content.size(), 8000));
  std::size_t control = 0;
  for (unsigned char c : head) {
    if (c == 0)
      return false;
    // Tab, line feed, vertical tab, form feed, carriage return, backspace
    // and escape occur in text; other control bytes hardly ever do.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != '\b' &&
         c != 0x1B) ||
        c == 0x7F)
      ++control;
  }
  return control * 10 <= head.size();
}

}  // namespace dadorer::delta
