#include "connect/EstablishSession.h"

#include <memory>
#include <string>

#include "connect/LogOnDialog.h"
#include "framework/CriticalSection.h"
#include "framework/EntryFrame.h"
#include "framework/WaitCursor.h"
#include "session/BindingStore.h"
#include "session/Globals.h"

namespace {

// A project that did not become the session's; its destructor may throw.
void DeleteDadorer(ScmDadorer* dadorer) noexcept {
  try {
    delete dadorer;
  } catch (...) {
    fw::DiscardCurrentException();
  }
}

// The locator of a new project: its server and name for a server project
// (whose record waits in PendingServerDadorer), else its file's full path.
std::string LocatorOf(ScmDadorer& dadorer) {
  if (dadorer.UsingRPCServer() && PendingServerDadorer) {
    const ScmServerDadorer& server = *PendingServerDadorer;
    std::string locator =
        "[" + server.ServerConnectionInfo().ServerDescription() + "] " + server.ServerDadorerName();
    PendingServerDadorer.reset();
    return locator;
  }
  return dadorer.DadorerFullPath();
}

// The user of a project opened from a file: silently with the password
// remembered for this project and name, else through Log On.
ScmUser* LogOnToOpenedFile(ScmDadorer& dadorer, const std::string& locator) {
  std::string userName = LastUserName.empty() ? SystemUserName() : LastUserName;
  ScmUser* user = nullptr;
  std::string password;
  if (CredentialCache.Lookup(locator, userName, password)) {
    try {
      fw::LockGuard guard(SessionLock);
      user = dadorer.Login(&ProductNotify, userName, password);
    } catch (...) {
      // Rejected (the password changed since): the user types it.
      fw::DiscardCurrentException();
      user = nullptr;
    }
  }
  if (!user)
    user = LogOnForDadorer(&dadorer, userName);
  return user;
}

}  // namespace

void EstablishSession(ScmDadorer* newDadorer, bool created) {
  fw::WaitCursor wait;
  std::unique_ptr<ScmDadorer, void (*)(ScmDadorer*)> dadorer(newDadorer, DeleteDadorer);
  if (!dadorer || !g_pSession) {
    PendingServerDadorer.reset();
    return;
  }
  std::string locator;
  ScmUser* user = nullptr;
  try {
    locator = LocatorOf(*dadorer);
    // A server project logged on when it was opened, a new one when its
    // creator was made.
    if (dadorer->UsingRPCServer() || created)
      user = dadorer->CurrentUser();
    else
      user = LogOnToOpenedFile(*dadorer, locator);
  } catch (...) {
    fw::ReportCurrentException();
    user = nullptr;
  }
  wait.Restore();
  if (!user) {
    // Nobody logged on: the previous project, if any, stays the session's.
    dadorer.reset();
    PendingServerDadorer.reset();
    return;
  }

  std::string userName = user->EntityName();
  std::string password = user->Password();
  CloseOpenDadorer();
  WriteBinding(BindingKeyName(DadorerFolder, DadorerName), BindingValueName, locator);
  // The open project's locator changes only now that it is the session's.
  DadorerLocator = locator;
  LastDadorerLocator = DadorerLocator;
  LastUserName = userName;
  CredentialCache.Store(LastDadorerLocator, LastUserName, password);
  g_pSession->SetProject(dadorer.release(), user);
  PendingServerDadorer.reset();
}
