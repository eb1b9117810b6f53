// Keyword expansion in text working files. The keywords are
//   $Revision$  the revision number        $Revision: 3 $
//   $Author$    who checked it in          $Author: alice $
//   $Date$      when (UTC)                 $Date: 2026-12-22 14:03:11 $
//   $Workfile$  the file's name            $Workfile: Unit1.pas $
//   $Id$        all of these on one line   $Id: Unit1.pas 3 2026-12-22 14:03:11 alice $
// The repository stores keywords collapsed ("$Revision$"); a working file is
// compared with the store after collapsing, so an expanded file does not
// look changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dadorer::workspace {

struct KeywordValues {
  int revision = 0;
  std::string author;
  std::int64_t time = 0;  // seconds since 1970, UTC
  std::string fileName;
};

std::string CollapseKeywords(std::string_view content);
std::string ExpandKeywords(std::string_view content, const KeywordValues& values);

}  // namespace dadorer::workspace
