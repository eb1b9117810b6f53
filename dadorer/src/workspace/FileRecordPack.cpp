/*
 * Packs file records into bytes and reads them back. A record is a block of fixed-width numbers,
 * then four texts with their lengths in front, then the tip's hash; a list part is a form number
 * and a count followed by records end to end. Writer and reader must agree on order, widths and
 * offsets, so a change to one needs the same change in the other. The readers move `p` forward as
 * they go and return false on bytes that do not fit.
 */
#include "workspace/FileRecordPack.h"

#include "workspace/Packing.h"

namespace dadorer::workspace {

namespace {
using namespace pack;

// id, subproject, tip number, size and time, limits, lock holder and time,
// flags; then the texts and the tip's hash.
constexpr std::size_t kFixed = 8 + 8 + 4 + 8 + 8 + 4 + 4 + 8 + 8 + 1;
constexpr std::uint8_t kBinary = 1;
// The form of a list's part, and the size of its head.
constexpr std::uint16_t kPartForm = 1;
// Two bytes of form and four of count.
constexpr std::size_t kPartHead = 6;

void PutText(std::string& out, const std::string& s) {
  PutInt(out, s.size(), 4);
  out.append(s);
}

bool GetText(const char*& p, const char* end, std::string& s) {
  if (end - p < 4)
    return false;
  std::size_t n = GetInt(p, 4);
  p += 4;
  // Comparing the bytes left with `n`, rather than `p + n` with `end`, avoids forming a pointer
  // beyond the buffer when the length is damaged.
  if (static_cast<std::size_t>(end - p) < n)
    return false;
  s.assign(p, n);
  p += n;
  return true;
}
}  // namespace

bool PackFileRecord(std::string& out, const FileRecord& rec) {
  const std::size_t start = out.size();
  // Lengths are stored in 4 bytes, so a text too long for that is refused before anything is
  // written.
  for (const std::string* s : {&rec.name, &rec.workFolder, &rec.lock.userName, &rec.lock.note})
    if (s->size() >= 0xFFFFFFFFu)
      return false;
  PutInt(out, static_cast<std::uint64_t>(rec.id), 8);
  PutInt(out, static_cast<std::uint64_t>(rec.subprojectId), 8);
  // The cast to 32 bits keeps a negative number within its 4 bytes: -1 is stored as 0xFFFFFFFF,
  // and the reader's cast restores it.
  PutInt(out, static_cast<std::uint32_t>(rec.tipNumber), 4);
  PutInt(out, rec.tipSize, 8);
  PutInt(out, static_cast<std::uint64_t>(rec.tipTime), 8);
  PutInt(out, rec.maxDeltaVersions, 4);
  PutInt(out, rec.maxOmegaVersions, 4);
  PutInt(out, static_cast<std::uint64_t>(rec.lock.userId), 8);
  PutInt(out, static_cast<std::uint64_t>(rec.lock.time), 8);
  out.push_back(static_cast<char>(rec.binary ? kBinary : 0));
  PutText(out, rec.name);
  PutText(out, rec.workFolder);
  PutText(out, rec.lock.userName);
  PutText(out, rec.lock.note);
  if (!PutHash(out, rec.tipHash)) {
    // By now the rest of the record is in `out`, so it is cut back to where this record began.
    out.resize(start);
    return false;
  }
  return true;
}

// On false, `rec` may be partly filled and `p` may have moved, so neither should be used further.
bool UnpackFileRecord(const char*& p, const char* end, FileRecord& rec) {
  if (static_cast<std::size_t>(end - p) < kFixed)
    return false;
  rec.id = static_cast<std::int64_t>(GetInt(p, 8));
  rec.subprojectId = static_cast<std::int64_t>(GetInt(p + 8, 8));
  rec.tipNumber = static_cast<std::int32_t>(GetInt(p + 16, 4));
  rec.tipSize = GetInt(p + 20, 8);
  rec.tipTime = static_cast<std::int64_t>(GetInt(p + 28, 8));
  rec.maxDeltaVersions = static_cast<std::uint32_t>(GetInt(p + 36, 4));
  rec.maxOmegaVersions = static_cast<std::uint32_t>(GetInt(p + 40, 4));
  rec.lock.userId = static_cast<std::int64_t>(GetInt(p + 44, 8));
  rec.lock.time = static_cast<std::int64_t>(GetInt(p + 52, 8));
  // The flags byte follows 60 bytes of numbers and is the last of the 61 in kFixed.
  const std::uint8_t flags = static_cast<std::uint8_t>(p[60]);
  if (flags & ~kBinary)
    return false;
  rec.binary = flags & kBinary;
  // Removal is not part of the packed form, so a reused `rec` must have it cleared here.
  rec.removed = false;
  p += kFixed;
  return GetText(p, end, rec.name) && GetText(p, end, rec.workFolder) &&
         GetText(p, end, rec.lock.userName) && GetText(p, end, rec.lock.note) &&
         GetHash(p, end, &rec.tipHash);
}

// On false, `out` still holds the head and the records packed before the failing one.
bool PackFileListPart(const std::vector<const FileRecord*>& recs, std::string& out) {
  out.clear();
  PutInt(out, kPartForm, 2);
  PutInt(out, recs.size(), 4);
  for (const FileRecord* rec : recs)
    if (!PackFileRecord(out, *rec))
      return false;
  return true;
}

bool UnpackFileListPart(std::string_view bytes, std::vector<FileRecord>& out) {
  if (bytes.size() < kPartHead || GetInt(bytes.data(), 2) != kPartForm)
    return false;
  // Each record takes at least kFixed bytes, so a part of 130 bytes can hold (130 - 6) / 61 = 2
  // records at most.
  const std::size_t n = GetInt(bytes.data() + 2, 4);
  // A count the bytes cannot hold is refused before room is made for it.
  if (n > (bytes.size() - kPartHead) / kFixed)
    return false;
  const char* p = bytes.data() + kPartHead;
  const char* end = bytes.data() + bytes.size();
  out.reserve(out.size() + n);
  // Records are appended after those already in `out`, and a failure leaves the ones read so far,
  // including the incomplete last one.
  for (std::size_t i = 0; i < n; ++i)
    if (!UnpackFileRecord(p, end, out.emplace_back()))
      return false;
  // Bytes left over after the last record also make the part invalid.
  return p == end;
}

}  // namespace dadorer::workspace
