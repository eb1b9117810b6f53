// The library's process-wide state. Everything here lives from load to
// unload; the objects are constructed in one fixed order (Globals.cpp) and
// destroyed in the reverse order.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "projectlib/ProjectLibrary.h"
#include "framework/CriticalSection.h"
#include "session/CredentialCache.h"
#include "session/DadorerFileList.h"
#include "session/IntegrationApp.h"
#include "session/Session.h"

// The IDE project's identity and the Corvid project opened for it.
extern std::string DadorerLocator;
extern std::string DadorerName;
extern std::string DadorerFolder;

// Taken around project-library calls that the listing worker may make at the
// same time, and around every use of the server lists. Recursive.
extern fw::CriticalSection SessionLock;

// Reports of the project library while a bound local project is opened.
extern ScmNotify IdeNotify;

extern IntegrationApp theApp;

extern const std::string ProductName;         // "Corvid"
extern const std::string WorkstationExeName;  // "Corvid.Exe"

// Reports of every other project-library call.
extern ScmNotify ProductNotify;

extern std::string LastDadorerLocator;  // locator of the last successful open
extern std::string LastUserName;        // user of the last successful log on

// The server connection list: description -> record, owned, exact lookup.
// Used through ServerConnections() (connect/ServerConnections.h), which
// fills it from the connection file on first use; always under SessionLock.
using ServerConnectionMap = std::map<std::string, std::unique_ptr<ScmServerConnection>>;
extern ServerConnectionMap ServerConnectionList;

// The server project list that a listing fills (connect/ServerListing.h),
// owned, under SessionLock; and the message of a failed listing (empty
// otherwise), read under SessionLock.
using ServerDadorerVector = std::vector<std::unique_ptr<ScmServerDadorer>>;
extern ServerDadorerVector ServerDadorerList;
extern std::string ListingErrorText;

// The server project being opened or created, owned from the start of that
// attempt until the session is established or the attempt fails.
extern std::unique_ptr<ScmServerDadorer> PendingServerDadorer;

extern PasswordCache CredentialCache;

// Created by IntegrationApp::InitInstance, deleted by CDelShutDown; null
// before and after.
extern Session* g_pSession;
extern DadorerFileList* g_pDadorerFileList;

// Events that the IDE raises once too often.
extern bool SkipFirstDefaultDadorer;  // the IDE's default "Dadorer1" at start
extern bool SkipFirstAddEvent;        // the first add event after loading
extern bool SkipNextRemoveEvent;      // the remove that follows a close

// The session when it exists and has a project open, else null.
Session* OpenSession();

// Empties the project file list and closes the session's project, when the
// session has one.
void CloseOpenDadorer();
