// The IDE side of the library's host object, over a Delphi project read from
// its .dpr: the units as the first enumeration, the form files as the
// second, the project file, the main window and the file of the current
// event; every file the library hands back is recorded.
#pragma once

#include <zezirovo/IdeHost.h>

#include <functional>
#include <string>
#include <vector>

#include "DprParser.h"

namespace idehost {

// Reads and resolves a project file on disk. On failure returns false with a
// message and leaves `files` untouched.
bool LoadProjectFile(const std::string& path, ProjectFiles& files, std::string& error);

// Full path of a file as Windows would make it from the current folder.
std::string FullPathOf(const std::string& path);

class ProjectHost final : public IdeHost {
 public:
  ProjectHost() = default;
  ProjectHost(const ProjectHost&) = delete;
  ProjectHost& operator=(const ProjectHost&) = delete;

  void SetProject(ProjectFiles files) { files_ = std::move(files); }
  void ClearProject() { files_ = ProjectFiles(); }
  const ProjectFiles& Project() const { return files_; }
  bool HasProject() const { return !files_.projectFile.empty(); }

  void SetParent(HWND wnd) { parent_ = wnd; }
  void SetEventFile(std::string path) { eventFile_ = std::move(path); }
  const std::string& EventFile() const { return eventFile_; }

  // The IDE adds a file to the project: a unit, and its form when its .dfm
  // exists beside it. Returns false when the project already lists it.
  bool AddFile(const std::string& path);
  // The IDE removes a file (and a unit's form) from the project.
  bool RemoveFile(const std::string& path);

  // Files handed back since the last TakeHandedBack.
  std::vector<std::string> TakeHandedBack();
  const std::vector<std::string>& AllHandedBack() const { return allHandedBack_; }

  // A careless IDE, for testing how the library copes: texts come back as
  // null pointers, and the counts claim `extra` files more than there are
  // (their names come back empty, or null).
  void SetNullTexts(bool on) { nullTexts_ = on; }
  void SetExtraCount(int extra) { extra_ = extra < 0 ? 0 : extra; }

  // Called with a line for every operation the library calls, when set.
  void SetTracer(std::function<void(const std::string&)> tracer) { tracer_ = std::move(tracer); }

  // IUnknown: the object lives as long as its owner; counting is kept for
  // a library that balances AddRef and Release.
  HRESULT __stdcall QueryInterface(REFIID riid, void** out) override;
  ULONG __stdcall AddRef() override;
  ULONG __stdcall Release() override;

  void __stdcall NotifyFileChanged(int reserved, const char* fileName) override;
  HWND __stdcall ParentWindow(int reserved) override;
  const char* __stdcall PrimaryFileName(int reserved, int index) override;
  const char* __stdcall SecondaryFileName(int reserved, int index) override;
  const char* __stdcall DadorerFileName(int reserved) override;
  int __stdcall PrimaryFileCount(int reserved) override;
  int __stdcall SecondaryFileCount(int reserved) override;
  void __stdcall Reserved1() override;
  const char* __stdcall EventFileName() override;

  LONG RefCount() const { return refs_; }

 private:
  void Trace(const std::string& line) {
    if (tracer_)
      tracer_(line);
  }

  ProjectFiles files_;
  HWND parent_ = nullptr;
  std::string eventFile_;
  std::vector<std::string> handedBack_;
  std::vector<std::string> allHandedBack_;
  std::function<void(const std::string&)> tracer_;
  LONG refs_ = 1;
  bool nullTexts_ = false;
  int extra_ = 0;
};

}  // namespace idehost
