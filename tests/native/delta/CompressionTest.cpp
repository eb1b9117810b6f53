// zlib compression of stored revisions: round trips, the size bound, and
// damaged streams.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "LineDelta.h"

namespace dd = dadorer::delta;

namespace {

// The generator's sequence is fixed by the standard, so a seed gives the same bytes on every
// platform. Such bytes hardly compress, which tests output about as large as the input.
std::string Noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(rng());
  return s;
}

// Adds whole lines until n is reached, so the result may be longer: Source(50) gives two lines of
// 29 bytes, 58 in all.
std::string Source(std::size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i)
    s += "  Result := Items[" + std::to_string(i) + "].Value;\r\n";
  return s;
}

}  // namespace

TEST(Compression, RoundTripsAtEveryLevel) {
  const std::string inputs[] = {"", "x", Source(50000), Noise(70000, 1), Source(3u << 20)};
  for (const std::string& in : inputs) {
    // -1 is zlib's default level and 0 stores without compressing; 42 is outside zlib's range and
    // must still give a readable stream.
    for (int level : {-1, 0, 1, 6, 9, 42}) {
      std::string packed = dd::Compress(in, level);
      EXPECT_EQ(dd::Decompress(packed, in.size()), in) << in.size() << " bytes, level " << level;
    }
  }
  EXPECT_LT(dd::Compress(Source(50000)).size(), 50000u / 4);
}

TEST(Compression, HonoursTheSizeBound) {
  const std::string in = Source(100000);
  const std::string packed = dd::Compress(in);
  EXPECT_EQ(dd::Decompress(packed, in.size()), in);
  // The bound is inclusive: the exact size passed above, one byte less is refused.
  EXPECT_THROW(dd::Decompress(packed, in.size() - 1), std::runtime_error);
  EXPECT_THROW(dd::Decompress(packed, 0), std::runtime_error);
  EXPECT_EQ(dd::Decompress(dd::Compress(""), 0), "");
  // A small stream that inflates to far more than allowed is stopped at the
  // bound rather than inflated whole.
  const std::string bomb = dd::Compress(std::string(64u << 20, '\0'), 9);
  // Keeps the next check meaningful: the packed form is itself under the bound, so only the
  // inflated size can break it.
  ASSERT_LT(bomb.size(), 1u << 20);
  EXPECT_THROW(dd::Decompress(bomb, 1u << 20), std::runtime_error);
}

TEST(Compression, RefusesDamagedStreams) {
  const std::string in = Source(20000);
  const std::string packed = dd::Compress(in);
  EXPECT_THROW(dd::Decompress("", 1000), std::runtime_error);
  EXPECT_THROW(dd::Decompress("not a zlib stream", 1000), std::runtime_error);
  EXPECT_THROW(dd::Decompress(packed + "trailing", in.size()), std::runtime_error);
  // The first two cuts fall in or just after zlib's two-byte header, the last one inside the
  // closing checksum.
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, packed.size() / 2, packed.size() - 1})
    EXPECT_THROW(dd::Decompress(packed.substr(0, n), in.size()), std::runtime_error) << n;
  // Any flipped byte is caught by the stream's structure or its checksum.
  for (std::size_t i = 0; i < packed.size(); i += 7) {
    std::string bad = packed;
    bad[i] = static_cast<char>(bad[i] ^ 0x5A);
    // The bound is twice the real size, so that damage which makes the output somewhat longer is
    // not refused for its length alone.
    EXPECT_THROW(dd::Decompress(bad, in.size() * 2), std::runtime_error) << "byte " << i;
  }
}
