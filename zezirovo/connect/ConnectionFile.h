// The connection file's content and its reading and writing. The format is
// described at the top of ConnectionFile.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "session/Globals.h"

// The archive form of a whole server connection list.
std::string EncodeServerConnections(const ServerConnectionMap& list);
// Adds the connections that `archive` holds to `list` (a later entry under
// an existing key replaces it). Damaged or cut-short data ends the reading:
// the records before it are kept. Returns whether the whole archive was read.
bool DecodeServerConnections(std::string_view archive, ServerConnectionMap& list);

// The largest connection file that is read; the rest of a longer one counts
// as damage.
inline constexpr std::size_t kMaxConnectionFileBytes = 16u << 20;

// Reads the file at `path` whole (up to kMaxConnectionFileBytes). False when
// it cannot be opened or read.
bool ReadConnectionFile(const std::string& path, std::string& bytes);
// Writes `bytes` to a new file beside `path`, flushes it to the disk and
// then puts it in place of `path` in one step, so that a failure at any
// point leaves the previous file whole. False, with the system's reason in
// `error`, when the file could not be written; the new file is then removed.
bool WriteConnectionFile(const std::string& path, const std::string& bytes, std::string& error);
