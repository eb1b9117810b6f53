// A file's revisions and the pack that holds them: storing a new revision,
// rebuilding any revision from its chain, pruning beyond the version limits
// and compacting a pack; the tips of a subproject's files read together (the
// query is store/TipRevisions.cpp).
//
// Invariants: a committed revision is always readable: its bytes are in its
// row, or in the file's pack below the recorded end, flushed before the row
// commits; nothing but what the database records is read from a pack. The
// tip is stored whole and an older text revision is a delta against the next
// newer one (the previous one in projects of format 2 and older); a revision
// kept whole (binary, "Force omega", every kWholeEvery-th) stays whole. A
// delta is applied back before it is stored, and every rebuilt content is
// checked against its hash before it is used. A pack is rewritten once its
// dead bytes (counted in pack_garbage) outweigh the live ones.
#include "store/LocalRepositoryImpl.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "delta/LineDelta.h"
#include "fs/Fs.h"
#include "store/History.h"
#include "store/TestHooks.h"
#include "store/TipRevisions.h"
#include "text/Text.h"

namespace dadorer {

namespace {
// Stored revisions up to this size live in the project file: a page or a
// few of the transaction that records them, against a pack write with its
// own flush. Larger ones (whole revisions of big or binary files) go to the
// vault, where they do not bloat the database or its journal.
constexpr long long kDefaultInlineLimit = 16 * 1024;
long long g_inlineLimit = kDefaultInlineLimit;
bool g_faultyDeltaEncoder = false;
}  // namespace

namespace testing {
void SetInlinePayloadLimit(long long bytes) {
  g_inlineLimit = bytes < 0 ? kDefaultInlineLimit : bytes;
}
long long InlinePayloadLimit() {
  return g_inlineLimit;
}
void SetFaultyDeltaEncoder(bool faulty) {
  g_faultyDeltaEncoder = faulty;
}
}  // namespace testing

}  // namespace dadorer

namespace dadorer::local {

using text::NowSeconds;

namespace {

// The tip is stored whole, so a check-out reads one record whatever the
// history's length; when a new revision arrives, the previous tip is stored
// again as a delta against it (a reverse delta). Every kWholeEvery-th
// revision stays whole, so an older revision is at most that many deltas
// away from a whole one.
constexpr int kWholeEvery = 50;
// Packs are rewritten once their dead bytes outweigh the live ones.
constexpr std::int64_t kCompactMinGarbage = 64 * 1024;
// Contents kept for reuse (within a read, and the connection's recent ones)
// are at most this large.
constexpr std::size_t kMemoMax = 4u << 20;

// Runs `body`, turning what the delta module and the standard library throw
// into ScmException.
template <class F>
auto Guard(const char* what, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (ScmException*) {
    throw;
  } catch (const std::bad_alloc&) {
    ThrowScmException(kScmErrIo, std::string("Out of memory while ") + what + ".");
  } catch (const std::exception& e) {
    ThrowScmException(kScmErrNotAProject,
                      std::string("The vault is damaged (") + e.what() + ") while " + what + ".");
  }
}

// A delta that turns `base` into `target`, applied back to `base` before it
// is stored: the result must have `targetHash`, the hash of the text the
// delta stands for. Nothing reads a delta before its transaction commits, so
// a fault of the encoder would otherwise show only when the revision is
// read, long after the working file is gone. Empty when the check fails (the
// caller then keeps the revision whole).
std::optional<std::string> CheckedDelta(std::string_view base, std::string_view target,
                                        const std::string& targetHash) {
  std::string d;
  if (g_faultyDeltaEncoder && !target.empty()) {
    std::string wrong(target);
    wrong.back() = static_cast<char>(wrong.back() ^ 1);
    d = Guard("computing a delta", [&] { return delta::Encode(base, wrong); });
  } else {
    d = Guard("computing a delta", [&] { return delta::Encode(base, target); });
  }
  try {
    if (text::Sha256Hex(delta::Apply(base, d)) == targetHash)
      return d;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // refused by its own checks: as wrong as a wrong result
  }
  return std::nullopt;
}

constexpr const char* kRevSelect =
    "SELECT id, number, ifnull(base_id, 0), depth, chain_bytes, pack_offset, stored_length, "
    "raw_length, compressed, omega, size, hash, author, time, comment, label, permanent, "
    "payload IS NOT NULL, ifnull(set_number, 0) FROM revisions ";

}  // namespace

std::vector<RevisionRecord> LocalRepository::ReadRevisions(std::int64_t fileId) {
  std::vector<RevisionRecord> out;
  for (auto& row : LoadRevRows(fileId))
    out.push_back(row.rec);
  return out;
}

std::vector<RevisionRecord> LocalRepository::ReadTipRevisions(std::int64_t subprojectId) {
  return tips::ReadTipRevisions(*m_db, subprojectId);
}

std::string LocalRepository::ReadRevisionContent(std::int64_t fileId, int number) {
  // A compaction by another process may replace the pack between reading
  // the rows and the file; the second try reads the new rows.
  for (int attempt = 0;; ++attempt) {
    try {
      sql::ReadTx rtx(*m_db);
      FileRow f = LoadFile(fileId);
      auto chain = LoadChain(fileId, number);
      if (!chain.empty()) {
        std::unordered_map<std::int64_t, std::string> memo;
        return Content(f, chain, chain.front(), memo);
      }
      Refuse(kScmErrNotFound,
             "File \"" + f.rec.name + "\" has no revision " + std::to_string(number) + ".");
    } catch (ScmException* e) {
      if (attempt > 0 || e->ErrorCode() != kScmErrIo)
        throw;
      e->Release();
    }
  }
}

RevRow LocalRepository::RevFrom(sql::Stmt& st, std::int64_t fileId) {
  RevRow r;
  r.rec.id = st.Int(0);
  r.rec.fileId = fileId;
  r.rec.number = static_cast<int>(st.Int(1));
  r.baseId = st.Int(2);
  r.depth = static_cast<int>(st.Int(3));
  r.chainBytes = st.Int(4);
  r.offset = st.Int(5);
  r.storedLength = st.Int(6);
  r.rawLength = st.Int(7);
  r.compressed = st.Int(8) != 0;
  r.rec.omega = st.Int(9) != 0;
  r.rec.size = static_cast<std::uint64_t>(st.Int(10));
  r.rec.hash = st.Text(11);
  r.rec.author = st.Text(12);
  r.rec.time = st.Int(13);
  r.rec.comment = st.Text(14);
  r.rec.label = st.Text(15);
  r.rec.permanent = st.Int(16) != 0;
  r.inlined = st.Int(17) != 0;
  r.rec.setNumber = st.Int(18);
  return r;
}

std::vector<RevRow> LocalRepository::LoadRevRows(std::int64_t fileId) {
  sql::Stmt st(*m_db, (std::string(kRevSelect) + "WHERE file_id = ? ORDER BY number").c_str());
  st.Bind(1, fileId);
  std::vector<RevRow> rows;
  while (st.Step())
    rows.push_back(RevFrom(st, fileId));
  return rows;
}

// Revision `number` first, then the revisions its record is built on, so
// that reading the tip (stored whole) reads one row whatever the history's
// length. Empty when there is no such revision.
std::vector<RevRow> LocalRepository::LoadChain(std::int64_t fileId, int number) {
  std::vector<RevRow> chain;
  {
    sql::Stmt st(*m_db, (std::string(kRevSelect) + "WHERE file_id = ? AND number = ?").c_str());
    st.Bind(1, fileId).Bind(2, number);
    if (!st.Step())
      return chain;
    chain.push_back(RevFrom(st, fileId));
  }
  sql::Stmt byId(*m_db, (std::string(kRevSelect) + "WHERE id = ? AND file_id = ?").c_str());
  while (chain.back().baseId) {
    std::int64_t base = chain.back().baseId;
    for (const RevRow& r : chain)
      if (r.rec.id == base)
        Refuse(kScmErrNotAProject, "The revision chain of a file is damaged.");
    byId.Reset();
    byId.Bind(1, base).Bind(2, fileId);
    if (!byId.Step())
      Refuse(kScmErrNotAProject, "The revision chain of a file is damaged.");
    chain.push_back(RevFrom(byId, fileId));
  }
  return chain;
}

std::string LocalRepository::PackPath(std::int64_t fileId, std::int64_t gen) const {
  char name[64];
  std::snprintf(name, sizeof name, "f%08llx-%lld.rev", static_cast<unsigned long long>(fileId),
                static_cast<long long>(gen));
  return m_vault + name;
}

// Whether revision `r`'s stored bytes lie inside the file's pack, said
// without an addition that a damaged row's offset could overflow.
bool LocalRepository::WithinPack(const FileRow& f, const RevRow& r) {
  return r.offset >= 0 && r.storedLength >= 0 && f.packEnd >= 0 && r.storedLength <= f.packEnd &&
         r.offset <= f.packEnd - r.storedLength;
}

std::string LocalRepository::Payload(const FileRow& f, const RevRow& r) {
  if (r.rawLength < 0 || static_cast<std::uint64_t>(r.rawLength) > kMaxContent ||
      r.storedLength < 0)
    Refuse(kScmErrNotAProject, "The vault record of file \"" + f.rec.name + "\" is damaged.");
  std::string stored;
  if (r.inlined) {
    sql::Stmt st(*m_db, "SELECT payload FROM revisions WHERE id = ?");
    st.Bind(1, r.rec.id);
    if (st.Step())
      stored = st.Blob(0);
    if (stored.size() != static_cast<std::size_t>(r.storedLength))
      Refuse(kScmErrNotAProject, "The stored revision of file \"" + f.rec.name + "\" is damaged.");
  } else {
    if (!WithinPack(f, r))
      Refuse(kScmErrNotAProject, "The vault record of file \"" + f.rec.name + "\" is damaged.");
    stored = fs::ReadAt(PackPath(f.rec.id, f.packGen), static_cast<std::uint64_t>(r.offset),
                        static_cast<std::uint64_t>(r.storedLength));
  }
  if (!r.compressed)
    return stored;
  std::string raw = Guard("reading a revision", [&] {
    return delta::Decompress(stored, static_cast<std::size_t>(r.rawLength));
  });
  if (raw.size() != static_cast<std::size_t>(r.rawLength))
    Refuse(kScmErrNotAProject, "The vault record of file \"" + f.rec.name + "\" is damaged.");
  return raw;
}

// The content of revision `r`, checked against its hash.
std::string LocalRepository::Content(const FileRow& f, const std::vector<RevRow>& rows,
                                     const RevRow& r,
                                     std::unordered_map<std::int64_t, std::string>& memo) {
  if (auto it = memo.find(r.rec.id); it != memo.end())
    return it->second;
  // Contents recently built by this connection. A revision's content never
  // changes; the hash comparison also guards against a row id reused after
  // a rolled-back change.
  if (auto it = m_cache.find(r.rec.id); it != m_cache.end() && it->second.first == r.rec.hash) {
    memo[r.rec.id] = it->second.second;
    return it->second.second;
  }
  for (const RevRow& x : rows)
    if (x.rec.id == r.baseId)
      if (auto it = m_cache.find(x.rec.id); it != m_cache.end() && it->second.first == x.rec.hash)
        memo.emplace(x.rec.id, it->second.second);
  std::vector<const RevRow*> chain;
  const RevRow* cur = &r;
  std::string content;
  bool fromMemo = false;
  for (;;) {
    if (auto it = memo.find(cur->rec.id); it != memo.end() && cur != &r) {
      content = it->second;
      fromMemo = true;
      break;
    }
    chain.push_back(cur);
    if (!cur->baseId)
      break;
    const RevRow* base = nullptr;
    for (const RevRow& x : rows)
      if (x.rec.id == cur->baseId)
        base = &x;
    // A delta's base is the next newer revision (the tip is whole) or, in
    // projects of format 2 and older, the previous one.
    if (!base || base == cur || chain.size() > rows.size())
      Refuse(kScmErrNotAProject, "The revision chain of file \"" + f.rec.name + "\" is damaged.");
    cur = base;
  }
  std::size_t i = chain.size();
  if (!fromMemo) {
    content = Payload(f, *chain.back());
    --i;
  }
  if (i > 0) {
    // The deltas from the oldest to `r`, applied in one pass.
    std::vector<std::string> deltas;
    deltas.reserve(i);
    while (i-- > 0)
      deltas.push_back(Payload(f, *chain[i]));
    std::vector<std::string_view> views(deltas.begin(), deltas.end());
    content = Guard("rebuilding a revision", [&] { return delta::ApplyChain(content, views); });
  }
  if (text::Sha256Hex(content) != r.rec.hash || content.size() != r.rec.size)
    Refuse(kScmErrNotAProject, "Revision " + std::to_string(r.rec.number) + " of file \"" +
                                   f.rec.name +
                                   "\" is damaged: its content does not match its hash.");
  // The memo never grows without bound, and keeps no large content: a
  // copy of a revision of hundreds of megabytes would double what a
  // check-out holds.
  if (memo.size() >= 64)
    memo.clear();
  if (content.size() <= kMemoMax)
    memo[r.rec.id] = content;
  Remember(r.rec, content);
  return content;
}

void LocalRepository::Remember(const RevisionRecord& rec, const std::string& content) {
  if (content.size() > kMemoMax)
    return;
  if (m_cache.size() >= 32)
    m_cache.clear();
  m_cache[rec.id] = {rec.hash, content};
}

struct LocalRepository::Stored {
  std::int64_t offset = 0, storedLength = 0, rawLength = 0;
  bool compressed = false;
  bool inlined = false;
  std::string bytes;  // the row's payload when inlined
  void BindPayload(sql::Stmt& st, int i) const {
    if (inlined)
      st.BindBlob(i, bytes);
    else
      st.BindNull(i);
  }
};

// The compressed form of a record when compression is on and makes it
// smaller; empty otherwise.
std::string LocalRepository::Squeeze(const std::string& raw, bool compress) {
  if (!compress || raw.size() <= 64)
    return {};
  std::string packed = Guard("compressing a revision", [&] { return delta::Compress(raw); });
  return packed.size() < raw.size() ? packed : std::string();
}

// Stores a payload, compressed when that makes it smaller: small ones go
// into the row (see kDefaultInlineLimit), others are appended to the
// file's pack and flushed.
// squeezed: Squeeze(raw, compress) when it was made already.
LocalRepository::Stored LocalRepository::Append(FileRow& f, const std::string& raw, bool compress,
                                                const std::string* squeezed) {
  Stored s;
  s.rawLength = static_cast<std::int64_t>(raw.size());
  std::string packed = squeezed ? *squeezed : Squeeze(raw, compress);
  s.compressed = !packed.empty();
  const std::string& out = s.compressed ? packed : raw;
  s.storedLength = static_cast<std::int64_t>(out.size());
  if (s.storedLength <= g_inlineLimit) {
    s.inlined = true;
    s.bytes = s.compressed ? std::move(packed) : raw;
    return s;
  }
  s.offset = f.packEnd;
  const std::string pack = PackPath(f.rec.id, f.packGen);
  if (m_db->InSet()) {
    // Inside a change set each pack is flushed once, at the commit.
    if (fs::WriteAtNoSync(pack, static_cast<std::uint64_t>(f.packEnd), out))
      m_dirtyDirs = true;
    m_dirtyPacks.insert(pack);
  } else {
    fs::WriteAtAndSync(pack, static_cast<std::uint64_t>(f.packEnd), out);
  }
  f.packEnd += s.storedLength;
  sql::Stmt(*m_db, "UPDATE files SET pack_end=? WHERE id=?")
      .Bind(1, f.packEnd)
      .Bind(2, f.rec.id)
      .Run();
  return s;
}

LocalRepository::Prepared LocalRepository::Prepare(std::int64_t fileId, const NewRevision& rev) {
  Prepared pre;
  try {
    ProjectRecord p;
    FileRow f;
    std::vector<RevRow> rows;
    std::string old;
    {
      sql::ReadTx rtx(*m_db);
      p = ReadProject();
      f = LoadFile(fileId);
      rows = LoadRevRows(fileId);
      if (rows.empty())
        return pre;
      const RevRow& tip = rows.back();
      if (!tip.rec.omega && tip.rec.number % kWholeEvery != 0) {
        std::unordered_map<std::int64_t, std::string> memo;
        old = Content(f, rows, tip, memo);
      }
    }
    const RevRow& tip = rows.back();
    pre.tipId = tip.rec.id;
    pre.tipHash = tip.rec.hash;
    pre.compress = p.useCompression;
    pre.hash = text::Sha256Hex(rev.content);
    if (pre.hash == tip.rec.hash && !rev.duplicateOk)
      return Prepared{};  // refused anyway
    pre.text = delta::LooksLikeText(rev.content);
    pre.squeezed = Squeeze(rev.content, pre.compress);
    bool omega = !pre.text || rev.forceOmega;
    if (!omega && !old.empty() && delta::LooksLikeText(old)) {
      auto d = CheckedDelta(rev.content, old, tip.rec.hash);
      pre.deltaRefused = !d;
      pre.reverse = d && d->size() < old.size();
      if (pre.reverse) {
        pre.delta = std::move(*d);
        pre.squeezedDelta = Squeeze(pre.delta, pre.compress);
      }
    }
    pre.valid = true;
  } catch (ScmException* e) {
    // The check-in does the work itself, under the lock.
    e->Release();
    pre = Prepared{};
  }
  return pre;
}

RevisionRecord LocalRepository::StoreRevision(const Actor& actor, FileRow& f,
                                              const NewRevision& rev, const Prepared* pre) {
  ProjectRecord p = ReadProject();
  auto rows = LoadRevRows(f.rec.id);
  if (pre && (rows.empty() || pre->tipId != rows.back().rec.id ||
              pre->tipHash != rows.back().rec.hash || pre->compress != p.useCompression))
    pre = nullptr;  // made against another tip
  if (!rev.label.empty())
    for (auto& r : rows)
      if (r.rec.label == rev.label)
        Refuse(kScmErrDuplicate, "Revision " + std::to_string(r.rec.number) + " of file \"" +
                                     f.rec.name + "\" already has the label \"" + rev.label +
                                     "\".");
  const std::string& content = rev.content;
  bool text = pre ? pre->text : delta::LooksLikeText(content);
  bool omega = !text || rev.forceOmega;
  RevRow nr;
  nr.rec.fileId = f.rec.id;
  nr.rec.number = rows.empty() ? 1 : rows.back().rec.number + 1;
  nr.rec.author = actor.name;
  // This engine's clock (the server's, for a server project): a client's
  // idea of the date would let it reorder the history.
  nr.rec.time = NowSeconds();
  nr.rec.comment = rev.comment;
  nr.rec.label = rev.label;
  nr.rec.permanent = rev.permanent;
  nr.rec.omega = omega;
  nr.rec.size = content.size();
  nr.rec.hash = pre ? pre->hash : text::Sha256Hex(content);
  nr.rec.setNumber = SetFor(actor, rev.comment);
  // The new revision is stored whole (see kWholeEvery).
  const std::string& payload = content;
  Stored s = Append(f, payload, p.useCompression, pre ? &pre->squeezed : nullptr);
  {
    sql::Stmt ins(
        *m_db,
        "INSERT INTO revisions(file_id, number, base_id, depth, chain_bytes, pack_offset, "
        "stored_length, raw_length, compressed, omega, size, hash, author, time, comment, "
        "label, permanent, payload, set_number) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    ins.Bind(1, f.rec.id)
        .Bind(2, nr.rec.number)
        .BindIdOrNull(3, nr.baseId)
        .Bind(4, nr.depth)
        .Bind(5, nr.chainBytes)
        .Bind(6, s.offset)
        .Bind(7, s.storedLength)
        .Bind(8, s.rawLength)
        .Bind(9, s.compressed)
        .Bind(10, omega)
        .Bind(11, nr.rec.size)
        .Bind(12, nr.rec.hash)
        .Bind(13, nr.rec.author)
        .Bind(14, nr.rec.time)
        .Bind(15, nr.rec.comment)
        .Bind(16, nr.rec.label)
        .Bind(17, nr.rec.permanent);
    s.BindPayload(ins, 18);
    ins.Bind(19, nr.rec.setNumber);
    ins.Run();
  }
  nr.rec.id = m_db->LastInsertId();
  if (!omega && !rows.empty())
    ReverseTip(actor, f, rows, nr.rec.id, content, p.useCompression, pre);
  Remember(nr.rec, content);
  sql::Stmt(
      *m_db,
      "UPDATE files SET tip_number=?, tip_hash=?, tip_size=?, tip_time=?, is_binary=? WHERE id=?")
      .Bind(1, nr.rec.number)
      .Bind(2, nr.rec.hash)
      .Bind(3, nr.rec.size)
      .Bind(4, nr.rec.time)
      .Bind(5, !text)
      .Bind(6, f.rec.id)
      .Run();
  f.rec.binary = !text;
  Prune(actor, f, p);
  return nr.rec;
}

// Stores the previous tip again as a delta against the new revision
// `newId` (content `newer`), unless it is a revision kept whole (binary,
// "Force omega", or every kWholeEvery-th) or the delta saves nothing.
// pre: the delta made before the lock (see Prepare), if any.
void LocalRepository::ReverseTip(const Actor& actor, FileRow& f, std::vector<RevRow>& rows,
                                 std::int64_t newId, const std::string& newer, bool compress,
                                 const Prepared* pre) {
  RevRow& tip = rows.back();
  if (tip.rec.omega || tip.rec.number % kWholeEvery == 0)
    return;
  std::string d;
  if (pre) {
    if (pre->deltaRefused)
      DeltaRefused(actor, f, tip.rec.number);
    if (!pre->reverse)
      return;
    d = pre->delta;
  } else {
    if (!delta::LooksLikeText(newer))
      return;
    std::unordered_map<std::int64_t, std::string> memo;
    std::string old = Content(f, rows, tip, memo);
    if (!delta::LooksLikeText(old))
      return;
    auto checked = CheckedDelta(newer, old, tip.rec.hash);
    if (!checked) {
      DeltaRefused(actor, f, tip.rec.number);
      return;
    }
    d = std::move(*checked);
    if (d.size() >= old.size())
      return;
  }
  std::int64_t oldLength = tip.storedLength;
  bool wasInPack = !tip.inlined;
  Stored st = Append(f, d, compress, pre ? &pre->squeezedDelta : nullptr);
  sql::Stmt up(*m_db,
               "UPDATE revisions SET base_id=?, depth=1, chain_bytes=?, pack_offset=?, "
               "stored_length=?, raw_length=?, compressed=?, payload=? WHERE id=?");
  up.Bind(1, newId)
      .Bind(2, static_cast<std::int64_t>(d.size()))
      .Bind(3, st.offset)
      .Bind(4, st.storedLength)
      .Bind(5, st.rawLength)
      .Bind(6, st.compressed)
      .Bind(8, tip.rec.id);
  st.BindPayload(up, 7);
  up.Run();
  tip.baseId = newId;
  tip.depth = 1;
  tip.offset = st.offset;
  tip.storedLength = st.storedLength;
  tip.rawLength = st.rawLength;
  tip.compressed = st.compressed;
  tip.inlined = st.inlined;
  if (wasInPack) {
    f.packGarbage += oldLength;
    sql::Stmt(*m_db, "UPDATE files SET pack_garbage=? WHERE id=?")
        .Bind(1, f.packGarbage)
        .Bind(2, f.rec.id)
        .Run();
  }
}

// Says in the audit log (whether or not the project keeps one: this is a
// fault of the engine, not a user's action) that revision `number` is kept
// whole because its delta did not reproduce it.
void LocalRepository::DeltaRefused(const Actor& actor, const FileRow& f, int number) {
  AuditAlways(
      actor, "delta refused", f.rec.name,
      "revision " + std::to_string(number) + " stored whole: its delta did not reproduce it");
}

// Drops the oldest revisions beyond the version limit (0: none), never the
// tip nor a permanent one. A revision built on a dropped one is stored
// again against the dropped one's base, or whole.
void LocalRepository::Prune(const Actor& actor, FileRow& f, const ProjectRecord& p) {
  std::uint32_t limit =
      f.rec.binary ? (f.rec.maxOmegaVersions ? f.rec.maxOmegaVersions : p.maxOmegaVersions)
                   : (f.rec.maxDeltaVersions ? f.rec.maxDeltaVersions : p.maxDeltaVersions);
  auto rows = limit ? LoadRevRows(f.rec.id) : std::vector<RevRow>{};
  if (limit == 0 || rows.size() <= limit) {
    // Whole tips replaced by deltas leave dead bytes in the pack too.
    if (f.packGarbage > kCompactMinGarbage && f.packGarbage * 2 > f.packEnd)
      Compact(f);
    return;
  }
  std::size_t excess = rows.size() - limit;
  std::unordered_map<std::int64_t, std::string> memo;
  for (std::size_t i = 0; i + 1 < rows.size() && excess > 0; ++i) {
    RevRow& r = rows[i];
    if (r.rec.permanent || r.rec.id == 0 || history::Labelled(*m_db, f.rec.id, r.rec.number))
      continue;
    for (RevRow& d : rows) {
      if (d.baseId != r.rec.id || d.rec.id == 0)
        continue;
      std::string content = Content(f, rows, d, memo);
      std::string payload = content;
      std::int64_t newBase = 0;
      int depth = 0;
      std::int64_t chainBytes = 0;
      if (r.baseId) {
        const RevRow* b = nullptr;
        for (const RevRow& x : rows)
          if (x.rec.id == r.baseId)
            b = &x;
        if (b) {
          std::string baseContent = Content(f, rows, *b, memo);
          auto dd = CheckedDelta(baseContent, content, d.rec.hash);
          if (!dd)
            DeltaRefused(actor, f, d.rec.number);
          else if (dd->size() < content.size()) {
            payload = std::move(*dd);
            newBase = b->rec.id;
            depth = b->depth + 1;
            chainBytes = b->chainBytes + static_cast<std::int64_t>(payload.size());
          }
        }
      }
      std::int64_t oldLen = d.storedLength;
      Stored s = Append(f, payload, p.useCompression);
      {
        sql::Stmt up(*m_db,
                     "UPDATE revisions SET base_id=?, depth=?, chain_bytes=?, pack_offset=?, "
                     "stored_length=?, raw_length=?, compressed=?, payload=? WHERE id=?");
        up.BindIdOrNull(1, newBase)
            .Bind(2, depth)
            .Bind(3, chainBytes)
            .Bind(4, s.offset)
            .Bind(5, s.storedLength)
            .Bind(6, s.rawLength)
            .Bind(7, s.compressed)
            .Bind(9, d.rec.id);
        s.BindPayload(up, 8);
        up.Run();
      }
      memo[d.rec.id] = content;
      d.baseId = newBase;
      d.depth = depth;
      d.chainBytes = chainBytes;
      d.offset = s.offset;
      d.storedLength = s.storedLength;
      d.rawLength = s.rawLength;
      d.compressed = s.compressed;
      if (!d.inlined)
        f.packGarbage += oldLen;
      d.inlined = s.inlined;
    }
    if (!r.inlined)
      f.packGarbage += r.storedLength;
    sql::Stmt(*m_db, "DELETE FROM revisions WHERE id=?").Bind(1, r.rec.id).Run();
    memo.erase(r.rec.id);
    r.rec.id = 0;  // gone; no longer a base of anything
    --excess;
  }
  sql::Stmt(*m_db, "UPDATE files SET pack_garbage=? WHERE id=?")
      .Bind(1, f.packGarbage)
      .Bind(2, f.rec.id)
      .Run();
  if (f.packGarbage > kCompactMinGarbage && f.packGarbage * 2 > f.packEnd)
    Compact(f);
}

// Rewrites the file's pack with its live records only, under a new
// generation name; the old pack is deleted once the change has committed
// (see DeleteAfterCommit).
void LocalRepository::Compact(FileRow& f) {
  auto rows = LoadRevRows(f.rec.id);
  std::string packed;
  std::vector<std::pair<std::int64_t, std::int64_t>> offsets;
  for (const RevRow& r : rows) {
    if (r.inlined)
      continue;
    std::string stored =
        fs::ReadAt(PackPath(f.rec.id, f.packGen), static_cast<std::uint64_t>(r.offset),
                   static_cast<std::uint64_t>(r.storedLength));
    offsets.emplace_back(r.rec.id, static_cast<std::int64_t>(packed.size()));
    packed += stored;
  }
  std::int64_t gen = f.packGen + 1;
  fs::WriteAtAndSync(PackPath(f.rec.id, gen), 0, packed);
  for (auto& [id, off] : offsets)
    sql::Stmt(*m_db, "UPDATE revisions SET pack_offset=? WHERE id=?")
        .Bind(1, off)
        .Bind(2, id)
        .Run();
  sql::Stmt(*m_db, "UPDATE files SET pack_gen=?, pack_end=?, pack_garbage=0 WHERE id=?")
      .Bind(1, gen)
      .Bind(2, static_cast<std::int64_t>(packed.size()))
      .Bind(3, f.rec.id)
      .Run();
  m_oldPacks.push_back(PackPath(f.rec.id, f.packGen));
  f.packGen = gen;
  f.packEnd = static_cast<std::int64_t>(packed.size());
  f.packGarbage = 0;
}

// Old packs replaced by a compaction go once the change has committed; a
// pack still open elsewhere (Windows) stays as harmless garbage.
void LocalRepository::DeleteOldPacks() {
  for (auto& p : m_oldPacks)
    fs::RemoveFile(p);
  m_oldPacks.clear();
}

}  // namespace dadorer::local
