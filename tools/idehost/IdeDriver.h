// What the Delphi expert does inside the IDE, one verb at a time: load the
// library, open a project, raise an IDE event or a menu command through the
// matching entry point, and report what the library returned and handed
// back. The script mode and the interactive window both drive it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "FileViews.h"
#include "ProjectHost.h"
#include "ZezirovoLibrary.h"

namespace idehost {

class IdeDriver {
 public:
  using Sink = std::function<void(const std::string&)>;

  explicit IdeDriver(Sink sink) : sink_(std::move(sink)) {}
  ~IdeDriver();

  void SetMainWindow(HWND wnd) { host_.SetParent(wnd); }
  ProjectHost& Host() { return host_; }
  ZezirovoLibrary& Library() { return lib_; }
  bool ShutDown() const { return shutDown_; }
  // What the IDE last read of each file it reloaded.
  const FileViews& Views() const { return views_; }

  bool LoadLibrary(const std::string& path);
  bool OpenProject(const std::string& path);

  // Runs one verb (see Verbs()); relative paths are taken from `baseFolder`
  // (a file of an event: from the project's folder when one is open).
  // Returns false on an error that should stop a script.
  bool Do(const std::string& verb, const std::vector<std::string>& args,
          const std::string& baseFolder);

  // Every verb with a one-line usage, for --help and script checks.
  struct Verb {
    const char* name;
    int minArgs;
    int maxArgs;
    const char* usage;
  };
  static const std::vector<Verb>& Verbs();
  static const Verb* FindVerb(const std::string& name);

 private:
  bool NeedLibrary(const std::string& verb);
  void ReportHandedBack();
  std::string EventPath(const std::string& arg, const std::string& baseFolder) const;

  Sink sink_;
  ZezirovoLibrary lib_;
  ProjectHost host_;
  FileViews views_;
  bool shutDown_ = false;
};

}  // namespace idehost
