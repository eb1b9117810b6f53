// Reading a Delphi project source (.dpr program or library, .dpk package)
// the way the IDE's project manager does: the header, then the units of the
// uses clause (the contains clause of a package) with their paths and the
// form comments that the IDE writes behind units with a form or data module.
// Plain C++ so that it can be tested on any platform.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace idehost {

// One entry of the uses (or contains) clause.
struct DprEntry {
  std::string unitName;  // as written, dotted names kept whole ("Vcl.Forms")
  bool hasPath = false;  // "in 'path'" given
  std::string path;      // the quoted path as written (Pascal quotes undone)
  std::string formName;  // from {Form1} or {DataModule1: TDataModule}; empty if none
  std::string formType;  // "TDataModule" in the second form; empty otherwise
  int line = 0;          // line of the unit name, from 1
};

struct DprSource {
  bool ok = false;
  std::string error;  // when !ok: a message naming the line
  std::string kind;   // "program", "library" or "package" (lower case)
  std::string name;   // the project name from the header
  std::vector<DprEntry> entries;
  std::vector<std::string> warnings;  // entries dropped, and why
};

// Parses a project source held in memory. Never throws for bad input: a
// damaged file gives ok == false and a message.
DprSource ParseDpr(std::string_view text);

// The files the IDE lists for a project: the units (the project source first)
// and the form files beside the units that carry a form comment.
struct ProjectFiles {
  std::string projectFile;  // full path of the .dpr / .dpk
  std::string kind;
  std::string name;
  std::vector<std::string> units;
  std::vector<std::string> forms;
  std::vector<std::string> warnings;
};

using FileExistsFn = std::function<bool(const std::string& path)>;

// Resolves a parsed project against its folder. Paths of the uses clause are
// relative to the project file's folder (or absolute). A unit named without
// a path is a project unit only when its .pas lies beside the project file;
// otherwise it is a library unit (Forms, SysUtils) and not listed. A form
// comment whose .dfm is missing gives a warning and no form entry.
ProjectFiles ResolveProject(const std::string& projectFile, const DprSource& source,
                            const FileExistsFn& exists);

// Windows path helpers on plain strings ('/' is taken as '\').
std::string FolderOf(const std::string& path);  // up to the last '\', "" if none
std::string CombinePath(const std::string& folder, const std::string& relative);
std::string ReplaceExtension(const std::string& path, const std::string& ext);
bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace idehost
