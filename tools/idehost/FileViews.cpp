/*
 * Keeps a snapshot of each file read through Reload and matches names handed back by the library
 * to files of the project. Callers first use Resolve to turn a name into paths, then Reload each
 * path and show the result with Describe.
 */
#include "FileViews.h"

namespace idehost {

namespace {

std::string NameOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameNoCase(const std::string& a, const std::string& b) {
  return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

}  // namespace

// Windows paths ignore case, so spellings that differ only in case share one view.
std::string FileViews::Key(const std::string& path) {
  std::string key = path;
  if (!key.empty())
    CharLowerBuffA(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

const FileView& FileViews::Reload(const std::string& path) {
  // Creates the view on first use. The map keeps its elements in place, so the returned reference
  // stays good until Clear.
  FileView& view = views_[Key(path)];
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  view.exists = GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != 0;
  // Widened before the shift, since a 32-bit value cannot be shifted by 32: high 1 and low 5 give
  // 4294967301.
  view.size =
      view.exists ? (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow : 0;
  view.readOnly = view.exists && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  view.written = data.ftLastWriteTime;
  ++view.reloads;
  return view;
}

const FileView* FileViews::Find(const std::string& path) const {
  auto it = views_.find(Key(path));
  return it == views_.end() ? nullptr : &it->second;
}

std::string FileViews::Describe(const FileView& view) {
  if (!view.exists)
    return "missing";
  return std::to_string(view.size) + " bytes, " + (view.readOnly ? "read-only" : "writable");
}

std::vector<std::string> FileViews::Resolve(const ProjectFiles& project, const std::string& name) {
  std::vector<std::string> out;
  if (name.empty())
    return out;
  std::vector<const std::string*> all;
  if (!project.projectFile.empty())
    all.push_back(&project.projectFile);
  for (const auto& u : project.units)
    all.push_back(&u);
  for (const auto& f : project.forms)
    all.push_back(&f);
  bool full = name.find_first_of("\\/") != std::string::npos;
  for (const std::string* p : all)
    if (full ? SameNoCase(*p, name) : SameNoCase(NameOf(*p), name))
      out.push_back(*p);
  // Limited to names with a folder, because a bare name would be looked up in the current
  // directory.
  if (out.empty() && full && GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES)
    out.push_back(name);
  return out;
}

}  // namespace idehost
