// zlib streams for stored revisions. Both directions work in chunks so that
// sizes beyond zlib's 32-bit counters are handled, and inflation stops at the
// caller's bound instead of trusting the stream.
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "LineDelta.h"

namespace dadorer::delta {

namespace {
// Both the input and the output handed to zlib in one call are capped at this 1 MiB, so the casts
// to uInt cannot lose bits.
constexpr std::size_t kChunk = 1u << 20;
}

std::string Compress(std::string_view data, int level) {
  // A level outside -1 to 9 falls back to the default; 0 is let through and stores the data
  // without compressing it.
  if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION)
    level = Z_DEFAULT_COMPRESSION;
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK)
    throw std::runtime_error("Compression could not start.");
  std::string out;
  // This is only a starting size, for one chunk at most: 3 MiB of input starts at 1 MiB + 64 bytes
  // and doubles when full. The 64 keeps it from being empty, which doubling could not grow.
  out.resize(std::min<std::size_t>(
                 deflateBound(&zs, static_cast<uLong>(std::min<std::size_t>(data.size(), kChunk))),
                 kChunk) +
             64);
  auto* in = reinterpret_cast<const Bytef*>(data.data());
  std::size_t inLeft = data.size();
  std::size_t used = 0;
  int rc = Z_OK;
  do {
    if (zs.avail_in == 0 && inLeft > 0) {
      zs.next_in = const_cast<Bytef*>(in);
      zs.avail_in = static_cast<uInt>(std::min(inLeft, kChunk));
      in += zs.avail_in;
      inLeft -= zs.avail_in;
    }
    if (used == out.size())
      out.resize(out.size() * 2);
    zs.next_out = reinterpret_cast<Bytef*>(&out[used]);
    zs.avail_out = static_cast<uInt>(std::min(out.size() - used, kChunk));
    uInt before = zs.avail_out;
    // inLeft counts what zlib has not been given yet, so Z_FINISH starts with the last chunk and
    // stays on until the stream ends. Empty input finishes at once and still gives a valid stream.
    rc = deflate(&zs, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
    used += before - zs.avail_out;
    if (rc == Z_STREAM_ERROR) {
      deflateEnd(&zs);
      throw std::runtime_error("Compression failed.");
    }
  } while (rc != Z_STREAM_END);
  deflateEnd(&zs);
  out.resize(used);
  return out;
}

std::string Decompress(std::string_view data, std::size_t maxSize) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK)
    throw std::runtime_error("Decompression could not start.");
  std::string out;
  out.resize(std::min<std::size_t>(std::max<std::size_t>(data.size() * 4, 4096), maxSize));
  auto* in = reinterpret_cast<const Bytef*>(data.data());
  std::size_t inLeft = data.size();
  std::size_t used = 0;
  int rc = Z_OK;
  // Frees the inflate state before throwing, so failures inside the loop must go through it.
  auto fail = [&](const char* why) {
    inflateEnd(&zs);
    throw std::runtime_error(std::string("The stored revision is damaged: ") + why + ".");
  };
  for (;;) {
    if (zs.avail_in == 0 && inLeft > 0) {
      zs.next_in = const_cast<Bytef*>(in);
      zs.avail_in = static_cast<uInt>(std::min(inLeft, kChunk));
      in += zs.avail_in;
      inLeft -= zs.avail_in;
    }
    if (used == out.size()) {
      // Room for one more byte past the bound tells "too large" apart from
      // "exactly at the bound".
      if (out.size() > maxSize)
        fail("it is larger than allowed");
      // With 1000 bytes in and a maxSize of 10000, the buffer goes 4096, 8192, 10001.
      out.resize(std::min(std::max<std::size_t>(out.size() * 2, 4096), maxSize + 1));
    }
    zs.next_out = reinterpret_cast<Bytef*>(&out[used]);
    zs.avail_out = static_cast<uInt>(std::min(out.size() - used, kChunk));
    uInt before = zs.avail_out;
    rc = inflate(&zs, Z_NO_FLUSH);
    used += before - zs.avail_out;
    if (used > maxSize)
      fail("it is larger than allowed");
    if (rc == Z_STREAM_END)
      break;
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR)
      fail("it is not a valid stream");
    // Z_BUF_ERROR only means that this call made no progress. The stream is cut short only if no
    // input is left while output room remains; empty data ends here too.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inLeft == 0 && zs.avail_out != 0)
      fail("it ends too early");
  }
  // Counts both the unread rest of the current chunk and the chunks never handed over.
  bool trailing = zs.avail_in != 0 || inLeft != 0;
  inflateEnd(&zs);
  if (trailing)
    throw std::runtime_error("The stored revision is damaged: it has bytes after its end.");
  out.resize(used);
  return out;
}

}  // namespace dadorer::delta
