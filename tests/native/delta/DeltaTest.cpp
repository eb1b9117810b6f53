// Line diff and delta encoding: round trips over a table of edits, the
// shortest-script property against a plain LCS, large and heavily changed
// inputs, and refusal of damaged deltas and wrong bases.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "LineDelta.h"
#include "LineDiff.h"

namespace dd = dadorer::delta;

namespace {

std::string Lines(int from, int to, const std::string& eol = "\n") {
  std::string s;
  for (int i = from; i < to; ++i)
    s += "line " + std::to_string(i) + eol;
  return s;
}

struct Counts {
  std::size_t removed = 0, added = 0;
};

// Checks that the marks describe a valid edit script and counts it.
Counts CheckedDiff(std::string_view a, std::string_view b) {
  // The lines are views into a and b, so both texts must outlive the comparison.
  auto la = dd::SplitLines(a), lb = dd::SplitLines(b);
  dd::LineDiffResult r = dd::DiffLines(la, lb);
  EXPECT_EQ(r.removed.size(), la.size());
  EXPECT_EQ(r.added.size(), lb.size());
  std::vector<std::string_view> keptA, keptB;
  Counts c;
  // push_back returns nothing, so the ", 0" gives the second arm of ?: a value to match the count
  // in the first.
  for (std::size_t i = 0; i < la.size(); ++i)
    r.removed[i] ? ++c.removed : (keptA.push_back(la[i]), 0);
  for (std::size_t j = 0; j < lb.size(); ++j)
    r.added[j] ? ++c.added : (keptB.push_back(lb[j]), 0);
  // Taking the removed lines out of a and the added ones out of b must leave the same lines in the
  // same order. For x, y against y, z that is y on both sides, with one removed and one added.
  EXPECT_EQ(keptA, keptB) << "kept lines differ";
  return c;
}

// Fills the usual table row by row but keeps only two rows. After each swap prev[j] is the longest
// common subsequence of the lines of a read so far and the first j lines of b. Column 0 is never
// written and stays 0, so an empty a or b gives 0.
std::size_t Lcs(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::vector<std::size_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// Checks only the size in the header itself; the caller must compare the returned text with the
// target.
std::string RoundTrip(const std::string& base, const std::string& target) {
  std::string delta = dd::Encode(base, target);
  EXPECT_EQ(dd::TargetSize(delta), target.size());
  return dd::Apply(base, delta);
}

}  // namespace

TEST(SplitLines, KeepsTerminatorsAndAnUnterminatedLastLine) {
  using V = std::vector<std::string_view>;
  // An empty text has no lines at all, rather than one empty line.
  EXPECT_EQ(dd::SplitLines(""), V{});
  EXPECT_EQ(dd::SplitLines("a"), V{"a"});
  EXPECT_EQ(dd::SplitLines("a\n"), V{"a\n"});
  EXPECT_EQ(dd::SplitLines("a\r\n\nb"), (V{"a\r\n", "\n", "b"}));
}

struct EditCase {
  const char* name;
  std::string base, target;
  std::size_t removed, added;  // lines in a shortest script
};

TEST(LineDelta, EditTableRoundTripsWithShortestScripts) {
  const std::string ten = Lines(0, 10);
  const std::string tenCrlf = Lines(0, 10, "\r\n");
  const std::vector<EditCase> cases = {
      {"identical", ten, ten, 0, 0},
      {"both empty", "", "", 0, 0},
      {"empty base", "", ten, 0, 10},
      {"empty target", ten, "", 10, 0},
      {"insert at start", ten, "new\n" + ten, 0, 1},
      {"insert in middle", ten, Lines(0, 5) + "new\n" + Lines(5, 10), 0, 1},
      {"insert at end", ten, ten + "new\n", 0, 1},
      {"delete at start", ten, Lines(1, 10), 1, 0},
      {"delete in middle", ten, Lines(0, 4) + Lines(6, 10), 2, 0},
      {"delete at end", ten, Lines(0, 9), 1, 0},
      {"change one line", ten, Lines(0, 3) + "changed\n" + Lines(4, 10), 1, 1},
      {"final newline removed", ten, ten.substr(0, ten.size() - 1), 1, 1},
      {"final newline added", "a\nb", "a\nb\n", 1, 1},
      {"append to unterminated line", "a\nb", "a\nbc", 1, 1},
      {"no newline at all", "abc", "abd", 1, 1},
      {"CRLF insert", tenCrlf, Lines(0, 5, "\r\n") + "new\r\n" + Lines(5, 10, "\r\n"), 0, 1},
      {"CRLF to LF", tenCrlf, ten, 10, 10},
      {"all different", ten, Lines(100, 110), 10, 10},
      {"blank lines only", "\n\n\n", "\n\n", 1, 0},
      {"binary bytes", std::string("a\0b\nc\xff\n", 7), std::string("a\0b\nd\xfe\n", 7), 1, 1},
      {"repeated lines moved", "x\ny\nx\ny\nx\n", "y\nx\ny\nx\ny\n", 1, 1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RoundTrip(c.base, c.target), c.target);
    Counts n = CheckedDiff(c.base, c.target);
    EXPECT_EQ(n.removed, c.removed);
    EXPECT_EQ(n.added, c.added);
  }
}

TEST(LineDelta, ScriptIsShortestOnRandomSmallInputs) {
  // A small alphabet makes many equal lines, where a wrong snake or a bad
  // split shows as a longer script than the LCS allows.
  std::mt19937 rng(20261222);
  // "d" has no newline and is only ever appended last. Drawn in the middle it would merge with its
  // neighbour, "d" and "a\n" becoming the single line "da\n".
  const char* alphabet[] = {"a\n", "b\n", "c\n", "d"};
  for (int round = 0; round < 3000; ++round) {
    std::string a, b;
    // Lengths run from 0 to 24, so empty inputs occur as well.
    int na = static_cast<int>(rng() % 25), nb = static_cast<int>(rng() % 25);
    for (int i = 0; i < na; ++i)
      a += alphabet[rng() % 3];
    for (int i = 0; i < nb; ++i)
      b += alphabet[rng() % 3];
    if (rng() % 4 == 0)
      a += alphabet[3];
    if (rng() % 4 == 0)
      b += alphabet[3];
    SCOPED_TRACE("round " + std::to_string(round));
    Counts n = CheckedDiff(a, b);
    auto la = dd::SplitLines(a), lb = dd::SplitLines(b);
    std::size_t lcs = Lcs(la, lb);
    // A script that keeps k lines removes size - k and adds size - k, so it is shortest exactly
    // when k is the LCS. For a, b, c against b, c, a the LCS is 2: one removed, one added.
    ASSERT_EQ(n.removed, la.size() - lcs);
    ASSERT_EQ(n.added, lb.size() - lcs);
    ASSERT_EQ(RoundTrip(a, b), b);
  }
}

TEST(LineDelta, SmallEditsOfLargeFilesGiveSmallDeltas) {
  // Files of 20-50 KB with a handful of edits, like the revisions of a unit.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> lines;
    std::size_t bytes = 20000 + rng() % 30000;
    for (std::size_t total = 0; total < bytes;) {
      std::string l = "  Value" + std::to_string(rng() % 500) + " := Compute(" +
                      std::to_string(rng() % 1000) + ");\n";
      if (rng() % 8 == 0)
        l = "\n";
      total += l.size();
      lines.push_back(l);
    }
    std::string base;
    for (auto& l : lines)
      base += l;
    std::size_t edited = 0;
    for (int e = 0, edits = 1 + static_cast<int>(rng() % 5); e < edits; ++e) {
      // The list can't run empty: a line has at most 28 bytes, so 20000 bytes make over 700 lines,
      // and there are at most five edits.
      std::size_t at = rng() % lines.size();
      switch (rng() % 3) {
        case 0:
          lines.insert(lines.begin() + static_cast<long>(at), "  Inserted;\n");
          // 12 is the length of the inserted line with its newline, as 16 is that of the changed
          // one. An erased line adds nothing, since a delta needn't carry the text it drops.
          edited += 12;
          break;
        case 1:
          lines.erase(lines.begin() + static_cast<long>(at));
          break;
        default:
          lines[at] = "  Changed := 1;\n";
          edited += 16;
          break;
      }
    }
    std::string target;
    for (auto& l : lines)
      target += l;
    std::string delta = dd::Encode(base, target);
    ASSERT_EQ(dd::Apply(base, delta), target);
    // Beyond the new text a delta may take 40 bytes for its frame and 8 for each of up to five
    // edits. A round with a single insert thus has a limit of 40 + 40 + 12 = 92 bytes, whatever
    // the size of the file.
    EXPECT_LE(delta.size(), 40 + 8 * 5 + edited) << "round " << round;
  }
}

TEST(LineDelta, HeavilyChangedInputsStayValid) {
  // Many equal lines and changes everywhere: the search gives up on the
  // shortest script beyond its effort bound but must stay correct.
  std::mt19937 rng(99);
  for (int round = 0; round < 3; ++round) {
    std::string a, b;
    for (int i = 0; i < 6000; ++i)
      a += "xyzw"[rng() % 4] + std::string("\n");
    for (int i = 0; i < 6000; ++i)
      b += "xyzw"[rng() % 4] + std::string("\n");
    // The counts are not compared here, because the script may be longer than the shortest one;
    // only its validity is checked.
    CheckedDiff(a, b);
    ASSERT_EQ(RoundTrip(a, b), b);
  }
  // A complete rewrite with fresh lines is found without any search.
  std::string a = Lines(0, 50000), b = Lines(50000, 100000);
  // The two number ranges don't overlap, so no line is common and every one must be counted as
  // removed or added.
  Counts n = CheckedDiff(a, b);
  EXPECT_EQ(n.removed, 50000u);
  EXPECT_EQ(n.added, 50000u);
  EXPECT_EQ(RoundTrip(a, b), b);
}

TEST(LineDelta, RandomRevisionChainRoundTrips) {
  std::mt19937 rng(12345);
  std::string text = Lines(0, 300);
  for (int rev = 0; rev < 200; ++rev) {
    auto lines = dd::SplitLines(text);
    std::vector<std::string> next(lines.begin(), lines.end());
    for (int e = 0, edits = static_cast<int>(rng() % 6); e < edits; ++e) {
      // The position may be one past the last line. Nothing can be erased there, so the branch
      // below inserts instead, which also covers an empty text.
      std::size_t at = next.empty() ? 0 : rng() % (next.size() + 1);
      if (rng() % 2 && at < next.size())
        next.erase(next.begin() + static_cast<long>(at));
      else
        next.insert(next.begin() + static_cast<long>(at), "rev " + std::to_string(rev) + "\r\n");
    }
    std::string target;
    for (auto& l : next)
      target += l;
    // Now and then the text loses its last newline. A line inserted after that one in a later
    // round joins it, and the next split sees the two as one line.
    if (rng() % 10 == 0 && !target.empty() && target.back() == '\n')
      target.pop_back();
    std::string delta = dd::Encode(text, target);
    ASSERT_EQ(dd::Apply(text, delta), target) << "revision " << rev;
    // Backward deltas, as a store keeping the tip whole would write them.
    ASSERT_EQ(dd::Apply(target, dd::Encode(target, text)), text) << "revision " << rev;
    text = target;
  }
}

TEST(LineDelta, ChainGivesWhatStepwiseApplyGivesAndChecksItsLinks) {
  std::mt19937 rng(555);
  std::vector<std::string> texts = {Lines(0, 200)};
  for (int i = 0; i < 30; ++i) {
    auto lines = dd::SplitLines(texts.back());
    // The lines are views into the last element of texts, so they are copied into strings before
    // push_back can move that element.
    std::vector<std::string> next(lines.begin(), lines.end());
    next.insert(next.begin() + static_cast<long>(rng() % (next.size() + 1)),
                "step " + std::to_string(i) + "\n");
    // Never applied to an empty list, since a line has just been inserted.
    if (rng() % 2)
      next.erase(next.begin() + static_cast<long>(rng() % next.size()));
    std::string t;
    for (auto& l : next)
      t += l;
    texts.push_back(t);
  }
  std::vector<std::string> deltas;
  // deltas[i - 1] leads from texts[i - 1] to texts[i], so applying the first n deltas to texts[0]
  // must give texts[n].
  for (std::size_t i = 1; i < texts.size(); ++i)
    deltas.push_back(dd::Encode(texts[i - 1], texts[i]));
  // The views own nothing; the vector passed in has to live until ApplyChain returns, which is why
  // part is a named variable below.
  auto views = [](const std::vector<std::string>& v) {
    return std::vector<std::string_view>(v.begin(), v.end());
  };

  EXPECT_EQ(dd::ApplyChain(texts[0], {}), texts[0]);
  // Tries prefixes of 1, 8, 15, 22 and 29 links; the full chain of 30 follows after the loop.
  for (std::size_t n = 1; n <= deltas.size(); n += 7) {
    std::vector<std::string> part(deltas.begin(), deltas.begin() + static_cast<long>(n));
    EXPECT_EQ(dd::ApplyChain(texts[0], views(part)), texts[n]);
  }
  EXPECT_EQ(dd::ApplyChain(texts[0], views(deltas)), texts.back());

  // A wrong start, a missing or swapped link, a damaged link: all refused.
  EXPECT_THROW(dd::ApplyChain(texts[1], views(deltas)), std::runtime_error);
  std::vector<std::string> gap = deltas;
  // After ten links the text is texts[10], but the next one left in the chain was made from
  // texts[11].
  gap.erase(gap.begin() + 10);
  EXPECT_THROW(dd::ApplyChain(texts[0], views(gap)), std::runtime_error);
  std::vector<std::string> swapped = deltas;
  // After three links the text is texts[3], while the link now in fourth place expects texts[4].
  std::swap(swapped[3], swapped[4]);
  EXPECT_THROW(dd::ApplyChain(texts[0], views(swapped)), std::runtime_error);
  std::vector<std::string> damaged = deltas;
  // One flipped bit in the middle of the chain: checking only the first or the last link would not
  // be enough to find it.
  damaged[15][damaged[15].size() / 2] ^= 0x20;
  EXPECT_THROW(dd::ApplyChain(texts[0], views(damaged)), std::runtime_error);
}

namespace {

// Writes seven bits a byte, lowest first, with the high bit set on all but the last: 300 becomes
// AC 02. Zero still takes one byte, and UINT64_MAX takes ten.
void PutVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80)
    out.push_back(static_cast<char>((v & 0x7F) | 0x80)), v >>= 7;
  out.push_back(static_cast<char>(v));
}
// Lowest byte first whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint32_t Crc(std::string_view s) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}
// A delta with a valid frame and checksum around whatever header and hunks
// a test wants, as a malicious or buggy writer could produce.
std::string Forged(std::string_view base, std::uint64_t targetSize, std::uint64_t hunks,
                   const std::string& hunkBytes) {
  // The length is given so that just these four bytes go in. They are followed by the size and
  // checksum of the base, the target size and checksum, the hunk count, the hunks, and a checksum
  // over all of that.
  std::string d("DLT\x01", 4);
  PutVarint(d, base.size());
  PutU32(d, Crc(base));
  PutVarint(d, targetSize);
  // The target checksum is always written as zero, so a forgery whose sizes all agree is still
  // left for the last check to refuse.
  PutU32(d, 0);
  PutVarint(d, hunks);
  d += hunkBytes;
  // The checksum is computed from d before PutU32 appends to it, so it covers everything but
  // itself.
  PutU32(d, Crc(d));
  return d;
}

}  // namespace

TEST(LineDelta, RefusesWrongBase) {
  std::string base = Lines(0, 20), target = Lines(0, 10) + "x\n" + Lines(10, 20);
  std::string delta = dd::Encode(base, target);
  std::string sameSize = base;
  // Same length, one other letter: the size in the delta still fits, so only the base checksum can
  // tell.
  sameSize[3] = 'X';
  for (const std::string& other : {sameSize, base + "more\n", std::string(), target}) {
    try {
      dd::Apply(other, delta);
      ADD_FAILURE() << "applied to another base";
    } catch (const std::runtime_error& e) {
      // The wording matters: a wrong base must be told apart from a damaged delta, which the
      // forgery test below expects to be reported as "damaged".
      EXPECT_NE(std::string(e.what()).find("another revision"), std::string::npos) << e.what();
    }
  }
}

TEST(LineDelta, RefusesEveryDamagedOrTruncatedDelta) {
  // A new first line, two lines dropped and an unterminated tail put separate changes into one
  // delta, so the loop below reaches the bytes of several hunks.
  std::string base = Lines(0, 30), target = "head\n" + Lines(0, 12) + Lines(14, 30) + "tail";
  const std::string delta = dd::Encode(base, target);
  for (std::size_t i = 0; i < delta.size(); ++i) {
    // Flips the lowest bit, the highest, which in a varint tells whether another byte follows, and
    // then all eight.
    for (unsigned char flip : {0x01, 0x80, 0xFF}) {
      std::string bad = delta;
      bad[i] = static_cast<char>(bad[i] ^ flip);
      EXPECT_THROW(dd::Apply(base, bad), std::runtime_error) << "byte " << i;
    }
  }
  for (std::size_t n = 0; n < delta.size(); ++n)
    EXPECT_THROW(dd::Apply(base, delta.substr(0, n)), std::runtime_error) << "length " << n;
  EXPECT_THROW(dd::Apply(base, delta + "x"), std::runtime_error);
  // Reading the size alone must also refuse a stub, here one byte shorter than the opening mark.
  EXPECT_THROW(dd::TargetSize("DLT"), std::runtime_error);
}

TEST(LineDelta, ForgedCountsAreRefusedBeforeUse) {
  const std::string base = Lines(0, 5);
  std::string oneHunk;
  // A hunk is three counts, the bytes to keep, to drop and to insert, followed by the inserted
  // bytes. This one keeps 2, drops none and inserts "z", so the 35 bytes of the base become 36.
  PutVarint(oneHunk, 2);
  PutVarint(oneHunk, 0);
  PutVarint(oneHunk, 1);
  oneHunk += "z";
  struct Forgery {
    const char* name;
    std::string delta;
  };
  std::string pastBase;  // keeps more than the base holds
  // 36 bytes to keep from a base of 35, one more than there is.
  PutVarint(pastBase, base.size() + 1);
  PutVarint(pastBase, 0);
  PutVarint(pastBase, 0);
  std::string insertPastEnd;  // claims more inserted bytes than follow
  PutVarint(insertPastEnd, 0);
  PutVarint(insertPastEnd, 0);
  PutVarint(insertPastEnd, 1000);
  insertPastEnd += "abc";
  std::string hugeDrop;
  PutVarint(hugeDrop, 1);
  // Added to the one byte already kept, this count wraps round to 0, so a range check that adds
  // before comparing would let it through.
  PutVarint(hugeDrop, UINT64_MAX);
  PutVarint(hugeDrop, 0);
  // The first two must be refused before their numbers are used to reserve memory or to loop. The
  // three with oneHunk claim 1, 40 and 36 bytes for a result of 36, so only the last gets as far
  // as the target checksum.
  const std::vector<Forgery> forgeries = {
      {"target size of an exabyte", Forged(base, UINT64_MAX / 2, 0, "")},
      {"hunk count beyond the delta", Forged(base, base.size(), UINT64_MAX, "")},
      {"keep past the base", Forged(base, base.size(), 1, pastBase)},
      {"insert past the delta", Forged(base, base.size() + 3, 1, insertPastEnd)},
      {"drop overflowing", Forged(base, 1, 1, hugeDrop)},
      {"target size too small for the hunks", Forged(base, 1, 1, oneHunk)},
      {"target size too large for the hunks", Forged(base, base.size() + 5, 1, oneHunk)},
      {"right sizes, wrong target checksum", Forged(base, base.size() + 1, 1, oneHunk)},
  };
  for (const Forgery& f : forgeries) {
    SCOPED_TRACE(f.name);
    try {
      dd::Apply(base, f.delta);
      ADD_FAILURE() << "forgery applied";
    } catch (const std::runtime_error& e) {
      // Forged writes the true size and checksum of the base, so the base check passes and the
      // complaint must be about the delta itself.
      EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
    }
  }
}

TEST(LooksLikeText, TellsTextFromBinary) {
  struct Case {
    const char* name;
    std::string content;
    bool text;
  };
  std::string lateNul(9000, 'a');
  // A NUL this far in goes unnoticed, since only the beginning of the content is looked at; the
  // sample must therefore end before byte 8500.
  lateNul[8500] = '\0';
  // A NUL within the sample makes the content binary, which is why UTF-16 is not text here. Other
  // control bytes count by their share: 6 in 10 bytes are too many, one bell in 43 is not. Bytes
  // above 0x7F are accepted even when they aren't valid UTF-8.
  const std::vector<Case> cases = {
      {"empty", "", true},
      {"pascal source", "unit Main;\r\n\tinterface\r\nend.\r\n", true},
      {"utf-8 with BOM", "\xEF\xBB\xBFprogram \xC3\xA9t\xC3\xA9;\n", true},
      {"ansi accents", "caf\xE9\n", true},
      {"escape and form feed", "\x1B[1mbold\x1B[0m\f\n", true},
      {"NUL at start", std::string("\0abc", 4), false},
      {"utf-16 text", std::string("u\0n\0i\0t\0", 8), false},
      {"NUL beyond the sample", lateNul, true},
      {"control bytes", std::string("\x01\x02\x03\x04\x05\x06 abc", 10), false},
      {"a few control bytes", "text with one \x07 bell in a long enough line\n", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dd::LooksLikeText(c.content), c.text) << c.name;
}
