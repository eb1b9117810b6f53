/*
 * Creates the session and the file list at start-up and guards access to the open project. Either
 * pointer may be null afterwards, so each use tests it first.
 */
#include "session/IntegrationApp.h"

#include <new>

#include "framework/Resources.h"
#include "session/Globals.h"

bool IntegrationApp::InitInstance() {
  try {
    g_pSession = new (std::nothrow) Session;
  } catch (ScmException* e) {
    e->Release();
    g_pSession = nullptr;
  } catch (...) {
    g_pSession = nullptr;
  }
  g_pDadorerFileList = new (std::nothrow) DadorerFileList;
  // True even after a failure, which shows only as a null pointer.
  return true;
}

void StartLibrary(HINSTANCE resources) {
  fw::SetLibraryInstance(resources);
  theApp.InitInstance();
}

void StopLibrary() {
  theApp.ExitInstance();
}

Session* OpenSession() {
  return g_pSession && g_pSession->IsOpen() ? g_pSession : nullptr;
}

void CloseOpenDadorer() {
  if (!g_pSession || !g_pSession->m_pDadorer)
    return;
  if (g_pDadorerFileList)
    g_pDadorerFileList->Empty();
  g_pSession->Close();
}
