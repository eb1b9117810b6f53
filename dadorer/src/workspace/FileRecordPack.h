// A project's file records as the workspace record keeps a file list:
// little-endian, each field read only after its length is checked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/Repository.h"

namespace dadorer::workspace {

// Appends a live file's record. False, with `out` as it was, when a field
// is too long to pack (the list is then not kept).
bool PackFileRecord(std::string& out, const FileRecord& rec);
// Reads the record at `p` (within `end`) and moves `p` past it; false when
// the bytes are cut short or not a record.
bool UnpackFileRecord(const char*& p, const char* end, FileRecord& rec);

// A part of a kept file list: u16 its form, u32 the number of records, then
// each record. False when a record cannot be packed.
bool PackFileListPart(const std::vector<const FileRecord*>& recs, std::string& out);
// Appends the part's records to `out`; false when the bytes are not such a
// part (what was appended is then to be dropped).
bool UnpackFileListPart(std::string_view bytes, std::vector<FileRecord>& out);

}  // namespace dadorer::workspace
