#include "ProjectOpening.h"

#include <memory>

#include "connect/LogOnDialog.h"
#include "connect/OpeningFlow.h"
#include "framework/CriticalSection.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "session/Globals.h"

namespace {

void DeleteQuietly(ScmDadorer* dadorer) noexcept {
  try {
    delete dadorer;
  } catch (...) {
    fw::DiscardCurrentException();
  }
}

std::string UserToTry() {
  return LastUserName.empty() ? SystemUserName() : LastUserName;
}

ScmDadorer* OpenFile(const std::string& path) {
  // The project library tells the user why a file cannot be opened.
  std::unique_ptr<ScmDadorer, void (*)(ScmDadorer*)> dadorer(OpenDadorerFile(path), DeleteQuietly);
  if (!dadorer)
    return nullptr;
  std::string userName = UserToTry();
  ScmUser* user = nullptr;
  std::string password;
  if (CredentialCache.Lookup(path, userName, password)) {
    try {
      fw::LockGuard guard(SessionLock);
      user = dadorer->Login(&ProductNotify, userName, password);
    } catch (...) {
      // The password changed since: the user types it.
      fw::DiscardCurrentException();
      user = nullptr;
    }
  }
  if (!user)
    user = LogOnForDadorer(dadorer.get(), userName);
  if (!user)
    return nullptr;
  LastUserName = user->EntityName();
  CredentialCache.Store(path, LastUserName, user->Password());
  return dadorer.release();
}

ScmDadorer* OpenOnServer(const std::string& locator) {
  ScmDadorer* dadorer = OpenBoundServerDadorer(locator, UserToTry());
  if (!dadorer) {
    fw::StopBox("Failed to open dadorer\n\n" + locator);
    return nullptr;
  }
  if (ScmUser* user = dadorer->CurrentUser()) {
    LastUserName = user->EntityName();
    CredentialCache.Store(locator, LastUserName, user->Password());
  }
  PendingServerDadorer.reset();
  return dadorer;
}

}  // namespace

ScmDadorer* OpenWorkstationProject(HWND, const std::string& locator) {
  std::string description, name;
  ScmDadorer* dadorer =
      ParseServerLocator(locator, description, name) ? OpenOnServer(locator) : OpenFile(locator);
  if (dadorer)
    LastDadorerLocator = locator;
  return dadorer;
}
