// The entry points whose work needs nothing beyond the session: closing,
// the events the library ignores, the file-added event, shut-down, the
// session test, the file list and the workstation launcher.
#include "ide/EntryPoints.h"

#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "properties/HelpTopics.h"
#include "session/Globals.h"
#include "session/WorkstationLauncher.h"
#include "support/AnsiText.h"

extern "C" {

void CDelCloseDadorer() {
  fw::GuardedEntry([] {
    if (g_pSession)
      g_pSession->Close();
  });
}

void CDelDadorerOpening(void*) {
  fw::GuardedEntry([] {});
}

void CDelDadorerChange(void*) {
  fw::GuardedEntry([] {});
}

// The file events carry nothing the library acts on; they ask what the IDE
// offers, as the expert expects, and change nothing.
static void IgnoreFileEvent(IdeHost* host) {
  fw::GuardedEntry([host] {
    if (!host)
      return;
    host->ParentWindow(0);
    host->EventFileName();
  });
}

void CDelFileOpening(IdeHost* host) {
  IgnoreFileEvent(host);
}
void CDelFileOpened(IdeHost* host) {
  IgnoreFileEvent(host);
}
void CDelFileClosing(IdeHost* host) {
  IgnoreFileEvent(host);
}

void CDelAddToDadorer(IdeHost* host) {
  fw::GuardedEntry([host] {
    // The IDE reports its own project files as added while it loads them.
    if (SkipFirstAddEvent) {
      SkipFirstAddEvent = false;
      return;
    }
    if (!host)
      return;
    host->ParentWindow(0);
    if (!OpenSession())
      return;
    std::string file = HostText(host->EventFileName());
    fw::InformationBox(
        fw::FormatString("A file (%s) has been added to the dadorer\nIf this is a new file, you "
                         "must save it before it can be "
                         "checked in",
                         file.c_str()));
  });
}

void CDelShutDown() {
  fw::GuardedEntry([] {
    // The help window must not outlive the library that opened it.
    CloseHelpWindows();
    if (g_pSession)
      g_pSession->Close();
    if (g_pDadorerFileList) {
      DadorerFileList* list = g_pDadorerFileList;
      g_pDadorerFileList = nullptr;
      delete list;
    }
    if (g_pSession) {
      Session* session = g_pSession;
      g_pSession = nullptr;
      delete session;
    }
  });
}

int CDelTestExistenceOfSession() {
  return g_pSession ? 1 : 0;
}

void CDelCorvid(IdeHost* host) {
  fw::GuardedEntry([host] {
    if (ActivateRunningWorkstation())
      return;
    HWND owner = host ? host->ParentWindow(0) : nullptr;
    LaunchWorkstation(owner);
  });
}

const char* GetFile(int index) {
  return fw::GuardedEntry<const char*>("", [index]() -> const char* {
    const DadorerFileEntry* entry = g_pDadorerFileList ? g_pDadorerFileList->At(index) : nullptr;
    return entry ? entry->path.c_str() : "";
  });
}

const char* GetFileTest() {
  return "Test String";
}

}  // extern "C"
