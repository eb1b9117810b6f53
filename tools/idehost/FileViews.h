// The IDE's view of the files of its project: what it last read of each
// file from disk (whether it exists, its size, whether it is read-only, its
// time of last writing). The library hands back the names of files whose
// state it changed; the IDE reads each of them again, as an editor reloads
// a file that changed under it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DprParser.h"

namespace idehost {

struct FileView {
  bool exists = false;
  std::uint64_t size = 0;
  bool readOnly = false;
  FILETIME written = {};
  int reloads = 0;  // how often the IDE read it again after a hand-back
};

class FileViews {
 public:
  // Reads the file's state from disk afresh and returns the new view.
  const FileView& Reload(const std::string& path);
  // The view of a file, or null when it was never read.
  const FileView* Find(const std::string& path) const;
  void Clear() { views_.clear(); }

  // "N bytes, read-only" / "writable" / "missing".
  static std::string Describe(const FileView& view);

  // The project's files that a handed-back name means: a full path names
  // itself (when it is one of the project's files, or exists); a bare name
  // (as the project library knows a file) every project file of that name.
  static std::vector<std::string> Resolve(const ProjectFiles& project, const std::string& name);

 private:
  static std::string Key(const std::string& path);
  std::map<std::string, FileView> views_;
};

}  // namespace idehost
