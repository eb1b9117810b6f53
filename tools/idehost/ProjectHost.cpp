/*
 * Answers the library's questions about the open project from two lists in memory, units and
 * forms. LoadProjectFile fills such lists from disk by parsing the project source and resolving
 * its paths; AddFile and RemoveFile then edit them, keeping a unit and its form together. The name
 * methods return pointers into strings the host owns, so a pointer must not be used after the
 * project or event file changes. Names passed to NotifyFileChanged are collected until
 * TakeHandedBack empties the list, while a second list keeps them all.
 */
#include "ProjectHost.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace idehost {
namespace {

// 4 << 20 is 4,194,304 bytes. The size is checked before the file is read into memory.
constexpr std::streamoff kMaxProjectSource = 4 << 20;  // a .dpr is a few KB

// A folder counts as missing, so only real files pass. ResolveProject receives this function as
// its test too.
bool Exists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Null is written without quotes, so a trace line tells a null pointer from an empty text.
std::string Quote(const char* s) {
  return s ? "\"" + std::string(s) + "\"" : "null";
}

// Case is ignored as Windows does for file names, but the rest is compared as text: a relative and
// a full path to one file count as different.
bool Contains(const std::vector<std::string>& v, const std::string& p) {
  for (const std::string& s : v)
    if (EqualNoCase(s, p))
      return true;
  return false;
}

bool Erase(std::vector<std::string>& v, const std::string& p) {
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (EqualNoCase(*it, p)) {
      v.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string FullPathOf(const std::string& path) {
  char buf[MAX_PATH * 2];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof buf, buf, nullptr);
  // On success n is the length without the terminator; when the buffer is too small it is the size
  // needed. Both that case and a failure (0) give the path back unchanged.
  if (n == 0 || n >= sizeof buf)
    return path;
  return std::string(buf, n);
}

bool LoadProjectFile(const std::string& path, ProjectFiles& files, std::string& error) {
  std::string full = FullPathOf(path);
  std::ifstream in(full, std::ios::binary);
  if (!in) {
    error = "cannot read the project file " + full;
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size > kMaxProjectSource) {
    error = "the project file " + full + " is too large to be a Delphi project";
    return false;
  }
  in.seekg(0);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DprSource src = ParseDpr(text);
  if (!src.ok) {
    error = full + ": " + src.error;
    return false;
  }
  files = ResolveProject(full, src, Exists);
  return true;
}

bool ProjectHost::AddFile(const std::string& path) {
  if (Contains(files_.units, path) || Contains(files_.forms, path))
    return false;
  // The last four characters stand for the extension; a shorter path gets none and is filed as a
  // unit, like everything that is not a .dfm.
  std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  if (EqualNoCase(ext, ".dfm")) {
    files_.forms.push_back(path);
    return true;
  }
  files_.units.push_back(path);
  if (EqualNoCase(ext, ".pas")) {
    std::string form = ReplaceExtension(path, ".dfm");
    // A form that is already listed is not added twice, but its unit still goes in and the result
    // is still true.
    if (Exists(form) && !Contains(files_.forms, form))
      files_.forms.push_back(form);
  }
  return true;
}

bool ProjectHost::RemoveFile(const std::string& path) {
  bool removed = Erase(files_.units, path);
  std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  if (EqualNoCase(ext, ".pas"))
    removed = Erase(files_.forms, ReplaceExtension(path, ".dfm")) || removed;
  return Erase(files_.forms, path) || removed;
}

std::vector<std::string> ProjectHost::TakeHandedBack() {
  std::vector<std::string> out;
  // The swap hands over the names and leaves handedBack_ empty in one step; allHandedBack_ is not
  // touched.
  out.swap(handedBack_);
  return out;
}

HRESULT __stdcall ProjectHost::QueryInterface(REFIID riid, void** out) {
  if (!out)
    return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *out = static_cast<IUnknown*>(this);
    // By COM's rules a pointer handed out carries its own reference, which the caller releases.
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG __stdcall ProjectHost::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refs_));
}
// Reaching zero frees nothing, because the host is a plain member of IdeDriver and goes away with
// it.
ULONG __stdcall ProjectHost::Release() {
  return static_cast<ULONG>(InterlockedDecrement(&refs_));
}

void __stdcall ProjectHost::NotifyFileChanged(int reserved, const char* fileName) {
  std::string name = fileName ? fileName : "";
  Trace("host: NotifyFileChanged(" + std::to_string(reserved) + ", " + Quote(fileName) + ")");
  // A null name is stored as an empty string, so both lists still gain an entry for the call.
  handedBack_.push_back(name);
  allHandedBack_.push_back(name);
}

HWND __stdcall ProjectHost::ParentWindow(int reserved) {
  Trace("host: ParentWindow(" + std::to_string(reserved) + ")");
  return parent_;
}

const char* __stdcall ProjectHost::PrimaryFileName(int reserved, int index) {
  // An index outside the list gives an empty text, not null. This happens when the counts are
  // inflated: with 3 units and extra_ at 2, PrimaryFileCount says 5, and indexes 3 and 4 come back
  // empty. nullTexts_ overrides both cases with null.
  const char* r = index >= 0 && static_cast<size_t>(index) < files_.units.size()
                      ? files_.units[index].c_str()
                      : "";
  if (nullTexts_)
    r = nullptr;
  Trace("host: PrimaryFileName(" + std::to_string(reserved) + ", " + std::to_string(index) +
        ") -> " + Quote(r));
  return r;
}

const char* __stdcall ProjectHost::SecondaryFileName(int reserved, int index) {
  const char* r = index >= 0 && static_cast<size_t>(index) < files_.forms.size()
                      ? files_.forms[index].c_str()
                      : "";
  if (nullTexts_)
    r = nullptr;
  Trace("host: SecondaryFileName(" + std::to_string(reserved) + ", " + std::to_string(index) +
        ") -> " + Quote(r));
  return r;
}

const char* __stdcall ProjectHost::DadorerFileName(int reserved) {
  const char* r = nullTexts_ ? nullptr : files_.projectFile.c_str();
  Trace("host: DadorerFileName(" + std::to_string(reserved) + ") -> " + Quote(r));
  return r;
}

int __stdcall ProjectHost::PrimaryFileCount(int reserved) {
  int n = static_cast<int>(files_.units.size()) + extra_;
  Trace("host: PrimaryFileCount(" + std::to_string(reserved) + ") -> " + std::to_string(n));
  return n;
}

int __stdcall ProjectHost::SecondaryFileCount(int reserved) {
  int n = static_cast<int>(files_.forms.size()) + extra_;
  Trace("host: SecondaryFileCount(" + std::to_string(reserved) + ") -> " + std::to_string(n));
  return n;
}

void __stdcall ProjectHost::Reserved1() {
  Trace("host: Reserved1() called (the library should never call it)");
}

const char* __stdcall ProjectHost::EventFileName() {
  const char* r = nullTexts_ ? nullptr : eventFile_.c_str();
  Trace("host: EventFileName() -> " + Quote(r));
  return r;
}

}  // namespace idehost
