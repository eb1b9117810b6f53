// The process-wide objects, all in this one file so that they are constructed
// in the order written here when the library loads (and destroyed in the
// reverse order at unload). ProductNotify takes its caption from ProductName
// and so comes after it.
#include "session/Globals.h"

std::string DadorerLocator;
std::string DadorerName;
std::string DadorerFolder;

fw::CriticalSection SessionLock;

ScmNotify IdeNotify("Corvid/Delphi", 3, 0);

IntegrationApp theApp;

const std::string ProductName = "Corvid";
const std::string WorkstationExeName = "Corvid.Exe";

ScmNotify ProductNotify(ProductName, 0, 0);

std::string LastDadorerLocator;
std::string LastUserName;

ServerConnectionMap ServerConnectionList;

ServerDadorerVector ServerDadorerList;
std::string ListingErrorText;

std::unique_ptr<ScmServerDadorer> PendingServerDadorer;

PasswordCache CredentialCache;

Session* g_pSession = nullptr;
DadorerFileList* g_pDadorerFileList = nullptr;

bool SkipFirstDefaultDadorer = true;
bool SkipFirstAddEvent = true;
bool SkipNextRemoveEvent = false;
