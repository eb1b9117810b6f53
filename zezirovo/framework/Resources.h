// The resource module: where dialogs, strings and icons are loaded from.
//
// The library's own module (set once, when the DLL is loaded) is the home of
// its resources. Code that runs on behalf of a caller switches the current
// resource module to the library's for the length of the call (EntryFrame)
// and gives the caller's back afterwards. The current module is kept per
// thread, so a worker thread never sees a switch made on another thread.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

namespace fw {

// The library's own module. Until it is set, the process's executable is used.
void SetLibraryInstance(HINSTANCE instance);
HINSTANCE LibraryInstance();

// The module that resources are loaded from on this thread right now;
// the library's own unless a caller set another.
void SetResourceInstance(HINSTANCE instance);
HINSTANCE ResourceInstance();

// One string of the current resource module's string table; empty text when
// the module has no string with that id. (<windows.h> makes the name
// LoadStringA; the library is ANSI throughout, so every caller agrees.)
std::string LoadString(UINT id);
// The same, reporting whether the string exists (an existing string may be empty).
bool TryLoadString(UINT id, std::string& text);

// printf-style formatting into a std::string (no length limit).
std::string FormatString(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);

// A string-table entry used as the format.
std::string FormatResource(UINT formatId, ...);

// Common controls (list views, tree views, progress bars, ...) registered
// once per process; dialogs call it before they are created.
void InitCommonControlsOnce();

}  // namespace fw
