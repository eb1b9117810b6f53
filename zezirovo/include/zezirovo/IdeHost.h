// The IDE host object: what the Delphi expert hands to every entry point of
// ZEZirovo.dll that needs the IDE. It is laid out as a COM interface so that
// an expert can implement it as an ordinary Delphi interface (see README).
//
// Texts passed to the library are NUL-terminated ANSI strings owned by the
// host; the library copies them at once and never frees them. The text given
// to NotifyFileChanged is owned by the library; the host copies it.
#pragma once

#include <windows.h>
#include <unknwn.h>

#ifdef __cplusplus

struct IdeHost : public IUnknown {
  // The library hands back a file whose state a check-in or check-out changed.
  virtual void __stdcall NotifyFileChanged(int reserved, const char* fileName) = 0;
  // The IDE's main window: owner of the library's dialogs and messages.
  virtual HWND __stdcall ParentWindow(int reserved) = 0;
  // Full paths of the project's files, first and second enumeration.
  virtual const char* __stdcall PrimaryFileName(int reserved, int index) = 0;
  virtual const char* __stdcall SecondaryFileName(int reserved, int index) = 0;
  // Full path of the IDE's current project file (.dpr).
  virtual const char* __stdcall DadorerFileName(int reserved) = 0;
  virtual int __stdcall PrimaryFileCount(int reserved) = 0;
  virtual int __stdcall SecondaryFileCount(int reserved) = 0;
  // A slot of the IDE's own that the library never calls.
  virtual void __stdcall Reserved1() = 0;
  // Full path of the file that the current add, remove, open or close event concerns.
  virtual const char* __stdcall EventFileName() = 0;
};

#endif
