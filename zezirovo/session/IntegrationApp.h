// The library's application object: started when the library is loaded, it
// creates the session and the project file list.
#pragma once

#include <windows.h>

class IntegrationApp {
 public:
  IntegrationApp() = default;
  IntegrationApp(const IntegrationApp&) = delete;
  IntegrationApp& operator=(const IntegrationApp&) = delete;

  // Creates the Session (the first one readies the project library) and the
  // DadorerFileList. A failure leaves the reference empty; the entry points
  // then treat the session as missing.
  bool InitInstance();
  // Frees nothing: the session and the list belong to CDelShutDown.
  int ExitInstance() { return 0; }
};

// Start-up and end of the library in a module: the DLL calls these from
// DllMain; a test that links the library's code calls them itself.
void StartLibrary(HINSTANCE resources);
void StopLibrary();
