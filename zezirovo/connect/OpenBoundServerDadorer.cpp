// The opening flow's server route: the bound project found on its server.
#include <memory>

#include "connect/LogOnDialog.h"
#include "connect/OpeningFlow.h"
#include "connect/ServerConnections.h"
#include "connect/ServerListing.h"
#include "framework/CriticalSection.h"
#include "framework/EntryFrame.h"
#include "session/Globals.h"

bool ParseServerLocator(const std::string& locator, std::string& description,
                        std::string& dadorerName) {
  size_t close = locator.find(']');
  if (close == std::string::npos)
    return false;
  std::string rest = locator.substr(1);
  description = rest.substr(0, rest.find(']'));
  // The name begins behind the "]" and the blank that follows it.
  dadorerName = close + 2 <= locator.size() ? locator.substr(close + 2) : std::string();
  return true;
}

namespace {

// The user name and password for the pending server project: remembered
// ones for this locator and name, else typed into the server Log On. False
// when the user cancelled.
bool FindCredentials(const std::string& locator, const std::string& userName, std::string& user,
                     std::string& password) {
  if (CredentialCache.Lookup(locator, userName, password)) {
    user = userName;
    return true;
  }
  ServerLogOnDialog dialog(PendingServerDadorer.get());
  if (dialog.Run() != IDOK)
    return false;
  user = dialog.m_strUserName;
  password = dialog.m_strPassword;
  return true;
}

}  // namespace

ScmDadorer* OpenBoundServerDadorer(const std::string& locator, const std::string& userName) {
  try {
    std::string description, dadorerName;
    if (!ParseServerLocator(locator, description, dadorerName))
      return nullptr;
    ScmServerConnection connection;
    if (!FindServerConnection(description, connection))
      return nullptr;
    {
      fw::LockGuard guard(SessionLock);
      ServerDadorerList.clear();
    }
    if (!ListDadorersOnServer(connection))
      return nullptr;

    // The list is emptied from its head whatever happens; the matching
    // record goes to PendingServerDadorer, every other one is deleted.
    // Only the first record of the name is tried: a second one would
    // replace a project already made.
    std::unique_ptr<ScmDadorer> opened;
    bool tried = false;
    fw::LockGuard guard(SessionLock);
    while (!ServerDadorerList.empty()) {
      std::unique_ptr<ScmServerDadorer> record = std::move(ServerDadorerList.front());
      ServerDadorerList.erase(ServerDadorerList.begin());
      if (tried || !record || record->ServerDadorerName() != dadorerName)
        continue;
      tried = true;
      PendingServerDadorer = std::move(record);
      std::string user, password;
      if (!FindCredentials(locator, userName, user, password)) {
        PendingServerDadorer.reset();
        continue;
      }
      opened = std::make_unique<ScmDadorer>(&ProductNotify, *PendingServerDadorer, user, password);
      opened->Login(&ProductNotify, user, password);
    }
    if (!opened)
      PendingServerDadorer.reset();
    return opened.release();
  } catch (...) {
    fw::DiscardCurrentException();
    PendingServerDadorer.reset();
    return nullptr;
  }
}
