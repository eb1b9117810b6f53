// ZEZirovo.dll as the Delphi expert sees it: loaded at run time, each of the
// twenty entry points looked up by its undecorated name and called with the
// C calling convention, the host object passed by pointer.
#pragma once

#include <zezirovo/IdeHost.h>

#include <string>
#include <vector>

namespace idehost {

#define IDEHOST_CDECL __cdecl

struct ZezirovoEntryPoints {
  void(IDEHOST_CDECL* CDelCreateDadorer)(IdeHost*) = nullptr;
  void(IDEHOST_CDECL* CDelOpenDadorer)(IdeHost*, int) = nullptr;
  void(IDEHOST_CDECL* CDelCloseDadorer)() = nullptr;
  void(IDEHOST_CDECL* CDelDadorerOpening)(IdeHost*) = nullptr;
  void(IDEHOST_CDECL* CDelDadorerOpened)(IdeHost*) = nullptr;
  int(IDEHOST_CDECL* CDelDadorerClosing)(IdeHost*) = nullptr;
  void(IDEHOST_CDECL* CDelDadorerChange)(IdeHost*) = nullptr;
  void(IDEHOST_CDECL* CDelFileOpening)(IdeHost*) = nullptr;
  void(IDEHOST_CDECL* CDelFileOpened)(IdeHost*) = nullptr;
  void(IDEHOST_CDECL* CDelFileClosing)(IdeHost*) = nullptr;
  void(IDEHOST_CDECL* CDelAddToDadorer)(IdeHost*) = nullptr;
  void(IDEHOST_CDECL* CDelRemovedFromDadorer)(IdeHost*) = nullptr;
  void(IDEHOST_CDECL* CDelCheckIn)(IdeHost*) = nullptr;
  int(IDEHOST_CDECL* CDelCheckOut)(IdeHost*) = nullptr;
  void(IDEHOST_CDECL* CDelSelectSubproject)() = nullptr;
  void(IDEHOST_CDECL* CDelShutDown)() = nullptr;
  int(IDEHOST_CDECL* CDelTestExistenceOfSession)() = nullptr;
  void(IDEHOST_CDECL* CDelCorvid)(IdeHost*) = nullptr;
  const char*(IDEHOST_CDECL* GetFile)(int) = nullptr;
  const char*(IDEHOST_CDECL* GetFileTest)() = nullptr;
};

class ZezirovoLibrary {
 public:
  ZezirovoLibrary() = default;
  ~ZezirovoLibrary() { Unload(); }
  ZezirovoLibrary(const ZezirovoLibrary&) = delete;
  ZezirovoLibrary& operator=(const ZezirovoLibrary&) = delete;

  // Loads the library and all twenty entry points. When the module cannot be
  // loaded or any name is missing, nothing stays loaded and `error` says why.
  bool Load(const std::string& path, std::string& error);
  void Unload();

  bool Loaded() const { return module_ != nullptr; }
  const std::string& Path() const { return path_; }
  const ZezirovoEntryPoints& Entry() const { return entry_; }

  // The twenty exported names, in the order above.
  static const std::vector<std::string>& Names();

 private:
  HMODULE module_ = nullptr;
  std::string path_;
  ZezirovoEntryPoints entry_;
};

}  // namespace idehost
