// Building, showing, ordering and filtering the file list's rows.
#include "FileRows.h"

#include <windows.h>

#include <dadorer/Dadorer.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>
#include <tuple>

const char* const kFileColumnTitles[kFileColumnCount] = {
    "Name", "Rev", "State", "Locked by", "Held", "Last user", "Checked in", "Comment"};

const char* FileStateText(FileState state) {
  switch (state) {
    case FileState::Unchanged:
      return "unchanged";
    case FileState::Changed:
      return "changed";
    case FileState::Older:
      return "older revision";
    case FileState::Missing:
      return "missing";
    case FileState::NotInProject:
      return "not in the project";
  }
  return "";
}

namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

FileRow RowOf(ScmFile* file, const std::string& prefix) {
  FileRow row;
  row.file = file;
  row.subproject = file->Subproject();
  row.name = prefix + file->EntityName();
  row.path = file->WorkingFilePath();
  row.revision = file->TipRevisionNumber();
  bool exists = false;
  bool changed = file->IsCheckInCandidate(exists) != 0;
  // A working file that holds an older revision differs from the tip too,
  // but is not work of the user's own.
  if (!exists)
    row.state = FileState::Missing;
  else if (changed && file->IsCheckOutCandidate(1))
    row.state = FileState::Older;
  else if (changed)
    row.state = FileState::Changed;
  row.lockHolder = file->LockHolderName();
  if (!row.lockHolder.empty())
    row.lockSince = file->LockTime().ToUnixTime();
  return row;
}

// Files in the working folder that no file of the subproject names and its
// exclude list does not name either.
void AddUnknownFiles(ScmSubproject* subproject, const std::set<std::string>& known,
                     const std::string& prefix, std::vector<FileRow>& rows) {
  std::string folder = subproject->WorkingDir();
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return;
  do {
    if (data.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
      continue;
    std::string name = data.cFileName;
    if (name.empty() || name[0] == '.' || known.count(Lower(name)))
      continue;
    std::string path = folder + name;
    if (subproject->Excludes(path))
      continue;
    FileRow row;
    row.subproject = subproject;
    row.name = prefix + name;
    row.path = path;
    row.state = FileState::NotInProject;
    rows.push_back(std::move(row));
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

void AddRows(ScmSubproject* subproject, bool below, const std::string& prefix,
             std::vector<FileRow>& rows) {
  std::set<std::string> known;
  for (ScmFile* file : subproject->Files()) {
    if (file->IsRemoved())
      continue;
    known.insert(Lower(file->EntityName()));
    rows.push_back(RowOf(file, prefix));
  }
  AddUnknownFiles(subproject, known, prefix, rows);
  if (below)
    for (ScmSubproject* child : subproject->Children())
      AddRows(child, true, prefix + child->EntityName() + "\\", rows);
}

}  // namespace

std::vector<FileRow> ListFileRows(ScmSubproject* subproject, bool below) {
  std::vector<FileRow> rows;
  if (subproject)
    AddRows(subproject, below, std::string(), rows);
  return rows;
}

std::int64_t NowUnixTime() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

std::string AgeText(std::int64_t since, std::int64_t now) {
  std::int64_t s = std::max<std::int64_t>(0, now - since);
  char text[32];
  if (s < 60)
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(s));
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%lld min", static_cast<long long>(s / 60));
  else if (s < 2 * 86400)
    std::snprintf(text, sizeof text, "%lld h", static_cast<long long>(s / 3600));
  else
    std::snprintf(text, sizeof text, "%lld days", static_cast<long long>(s / 86400));
  return text;
}

std::string LocalTimeText(std::int64_t unixTime) {
  if (unixTime == 0)
    return std::string();
  std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm local{};
  if (std::tm* got = std::localtime(&t))
    local = *got;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string FileRowText(const FileRow& row, int column, std::int64_t now) {
  switch (column) {
    case kColName:
      return row.name;
    case kColRevision:
      return row.revision ? std::to_string(row.revision) : std::string();
    case kColState:
      return FileStateText(row.state);
    case kColLockHolder:
      return row.lockHolder;
    case kColLockAge:
      return row.lockHolder.empty() ? std::string() : AgeText(row.lockSince, now);
    case kColLastUser:
      return row.lastUser;
    case kColLastTime:
      return LocalTimeText(row.lastTime);
    case kColComment:
      return row.lastComment;
  }
  return std::string();
}

namespace {

// Compares without regard to ASCII case and without a copy: sorting a large
// list compares often.
int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    x = static_cast<unsigned char>(x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x);
    y = static_cast<unsigned char>(y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
    if (x != y)
      return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

bool FileRowLess(const FileRow& a, const FileRow& b, int column, bool ascending) {
  auto byName = [&] { return CompareNoCase(a.name, b.name) < 0; };
  auto by = [&](auto ka, auto kb) {
    if (ka != kb)
      return ascending ? ka < kb : kb < ka;
    return byName();
  };
  auto byText = [&](const std::string& ka, const std::string& kb) {
    int c = CompareNoCase(ka, kb);
    if (c != 0)
      return ascending ? c < 0 : c > 0;
    return byName();
  };
  switch (column) {
    case kColRevision:
      return by(a.revision, b.revision);
    case kColState:
      return by(static_cast<int>(a.state), static_cast<int>(b.state));
    case kColLockHolder:
      return byText(a.lockHolder, b.lockHolder);
    // Held longest first when ascending by age: the oldest lock time.
    case kColLockAge:
      return by(a.lockHolder.empty() ? INT64_MAX : a.lockSince,
                b.lockHolder.empty() ? INT64_MAX : b.lockSince);
    case kColLastUser:
      return byText(a.lastUser, b.lastUser);
    case kColLastTime:
      return by(a.lastTime, b.lastTime);
    case kColComment:
      return byText(a.lastComment, b.lastComment);
    default: {
      int c = CompareNoCase(a.name, b.name);
      return ascending ? c < 0 : c > 0;
    }
  }
}

bool FileRowPasses(const FileRow& row, FileFilter filter) {
  switch (filter) {
    case FileFilter::Changed:
      return row.state == FileState::Changed || row.state == FileState::Missing ||
             row.state == FileState::NotInProject;
    case FileFilter::Locked:
      return !row.lockHolder.empty();
    default:
      return true;
  }
}
