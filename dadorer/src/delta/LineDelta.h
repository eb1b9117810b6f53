// Line deltas for text revisions, and zlib compression for stored revisions.
// Internal to the project library; the store calls nothing else of src/delta.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dadorer::delta {

// A delta that turns `base` into `target`, line by line (a line ends with
// "\n"; a last line may lack it). The encoding is self-checking: Apply
// refuses a delta made for another base.
std::string Encode(std::string_view base, std::string_view target);

// `base` with `delta` applied. Throws std::runtime_error on a damaged delta
// or one made against another base.
std::string Apply(std::string_view base, std::string_view delta);

// `base` with `deltas` applied in turn, each made against the result of the
// one before: what Apply gives step by step, but only the base and the final
// text are hashed (each link is checked by the checksums the deltas record),
// so a long chain costs little more than its copying. Throws as Apply does.
std::string ApplyChain(std::string_view base, const std::vector<std::string_view>& deltas);

// The size of the text `delta` makes, read from its checked header, so a
// caller can bound a revision before building it. Throws std::runtime_error
// on a damaged delta.
std::size_t TargetSize(std::string_view delta);

// Whether content is text for revision purposes (no NUL byte in the first
// 8000 bytes and not obviously binary); binary content is stored whole.
bool LooksLikeText(std::string_view content);

// zlib compression of a whole stored revision. Decompress throws
// std::runtime_error on damaged input or when the result would exceed maxSize.
std::string Compress(std::string_view data, int level = 6);
std::string Decompress(std::string_view data, std::size_t maxSize);

}  // namespace dadorer::delta
