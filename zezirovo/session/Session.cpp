#include "session/Session.h"

#include <windows.h>

int Session::s_nLive = 0;

namespace {

// Handles the messages that wait in this thread's queue before the library
// goes away. A waiting WM_QUIT ends the loop and stays in the queue for the
// host's own loop. The bound keeps a window that posts to itself for ever
// from holding up the shut-down.
void FlushMessageQueue() {
  MSG msg;
  for (int handled = 0; handled < 10000; ++handled) {
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
      return;
    if (msg.message == WM_QUIT)
      return;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      return;
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace

Session::Session() {
  // The project library starts itself at its first use: the session is
  // made from DllMain, under the loader lock, where it must not start.
  ++s_nLive;
}

Session::~Session() {
  DeleteProject();
  SubprojectByFolder.clear();
  if (--s_nLive == 0)
    FlushMessageQueue();
}

void Session::SetProject(ScmDadorer* dadorer, ScmUser* user) {
  if (m_pDadorer && m_pDadorer != dadorer)
    Close();
  m_pDadorer = dadorer;
  m_pUser = dadorer ? user : nullptr;
  m_bClosed = (dadorer == nullptr);
}

void Session::Close() {
  if (m_bClosed)
    return;
  DeleteProject();
  SubprojectByFolder.clear();
  m_bClosed = true;
}

void Session::DeleteProject() {
  ScmDadorer* dadorer = m_pDadorer;
  m_pDadorer = nullptr;
  m_pUser = nullptr;
  if (!dadorer)
    return;
  try {
    delete dadorer;
  } catch (ScmException* e) {
    e->Release();
  } catch (...) {
  }
}
