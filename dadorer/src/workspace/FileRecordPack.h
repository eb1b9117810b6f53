// A project's file records as the workspace record keeps a file list:
// little-endian, each field read only after its length is checked.
#pragma once

#include <string>

#include "store/Repository.h"

namespace dadorer::workspace {

// Appends a live file's record. False, with `out` as it was, when a field
// is too long to pack (the list is then not kept).
bool PackFileRecord(std::string& out, const FileRecord& rec);
// Reads the record at `p` (within `end`) and moves `p` past it; false when
// the bytes are cut short or not a record.
bool UnpackFileRecord(const char*& p, const char* end, FileRecord& rec);

}  // namespace dadorer::workspace
