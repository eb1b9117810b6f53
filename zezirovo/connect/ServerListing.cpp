#include "connect/ServerListing.h"

#include <windows.h>

#include "fileops/ProgressWindow.h"
#include "framework/CriticalSection.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"

namespace {

const char kBrokenConnection[] =
    "The selected server connection is broken.\n\nContact your administrator for more "
    "information.";

// A worker that may still be finishing after its listing returned (only
// when a quit message cut the wait short); the next listing waits for it
// before it touches the shared list, flags and text.
HANDLE g_hLateWorker = nullptr;
// A listing of the user-interface thread is under way; a second one started
// from a message handled during its wait must not reset what it shares.
bool g_bListing = false;

void ClearServerDadorerList() {
  fw::LockGuard guard(SessionLock);
  ServerDadorerList.clear();
}

// The worker: one library call under SessionLock, then the list is emptied
// when the listing failed or was cancelled meanwhile.
DWORD WINAPI ListingWorker(void* parameter) {
  std::unique_ptr<ScmServerConnection> connection(static_cast<ScmServerConnection*>(parameter));
  {
    fw::LockGuard guard(SessionLock);
    try {
      ScmDadorer::DadorersOnServer(*connection, ServerDadorerList);
    } catch (ScmException* e) {
      if (!ListingFailed) {
        ListingErrorText = fw::FormatString("Server Error. %s", e->ErrorString().c_str());
        ListingFailed = true;
      }
      e->Release();
    } catch (...) {
      if (!ListingFailed) {
        ListingErrorText = kBrokenConnection;
        ListingFailed = true;
      }
    }
  }
  if (ListingFailed)
    ClearServerDadorerList();
  connection.reset();
  ListingDone = true;
  return 0;
}

void WaitForLateWorker() {
  if (!g_hLateWorker)
    return;
  // Such a worker is past its library call (the listing that left it took
  // SessionLock after it): only its last steps remain.
  WaitForSingleObject(g_hLateWorker, INFINITE);
  CloseHandle(g_hLateWorker);
  g_hLateWorker = nullptr;
}

}  // namespace

bool ListDadorersOnServer(const ScmServerConnection& connection) {
  if (g_bListing)
    return false;
  g_bListing = true;
  struct ListingEnd {
    ~ListingEnd() { g_bListing = false; }
  } listingEnd;

  WaitForLateWorker();

  {
    fw::LockGuard guard(SessionLock);
    ListingErrorText.clear();
    ListingFailed = false;
    ListingDone = false;
    ServerDadorerList.clear();
  }

  // The application object has no main window of its own: no owner.
  ProgressWindow window(nullptr);
  window.SetMessage(
      fw::FormatString("Connecting to [%s]...", connection.ServerDescription().c_str()));
  if (window.Handle()) {
    ShowWindow(window.Handle(), SW_SHOW);
    UpdateWindow(window.Handle());
  }

  auto* copy = new ScmServerConnection(connection);
  HANDLE worker = CreateThread(nullptr, 0, ListingWorker, copy, 0, nullptr);
  if (!worker) {
    delete copy;
    fw::WarningBox(kBrokenConnection);
    window.DestroyWindow();
    return false;
  }

  // Sleeps between the looks, woken by a message or by the worker's end.
  while (!window.IsWaitOver())
    ProgressWindow::WaitForWorkOrMessage(worker);

  // After a Cancel the library call may still be running: the listing
  // returns only once the worker has ended, and the host's windows are
  // served meanwhile. A waiting quit message stops the serving; the lock
  // below then waits for the library call alone.
  bool workerEnded = false;
  for (;;) {
    if (WaitForSingleObject(worker, 0) == WAIT_OBJECT_0) {
      workerEnded = true;
      break;
    }
    if (!window.PumpWaitingMessage())
      break;
    ProgressWindow::WaitForWorkOrMessage(worker);
  }

  {
    fw::LockGuard guard(SessionLock);
    if (!ListingErrorText.empty())
      fw::WarningBox(ListingErrorText);
  }
  if (workerEnded)
    CloseHandle(worker);
  else
    g_hLateWorker = worker;

  window.DestroyWindow();
  return !ListingFailed;
}
