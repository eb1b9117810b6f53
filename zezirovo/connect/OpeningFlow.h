// From an IDE project to an open Corvid project: the bound project (a local
// project file or a project on a server) without a question, else the
// user's choice of a project file or a new project. Every route that gives
// a project ends in EstablishSession (connect/EstablishSession.h).
#pragma once

#include <windows.h>

#include <string>

#include "projectlib/ProjectLibrary.h"

struct IdeHost;

// The body of CDelOpenDadorer once the IDE project's folder and name are
// remembered. With `useBinding` the bound project is opened first; when it
// cannot be, the user is told, the binding goes, and the project choice
// decides (New runs CreateDadorerForIde with `host`).
void OpenDadorerFlow(HWND parent, int useBinding, IdeHost* host);

// The body of CDelCreateDadorer: the New Dadorer dialog for the IDE
// project, then the session for the project it made.
void CreateDadorerForIde(IdeHost* host);

// A local project file opened silently (IdeNotify); none when it cannot be.
ScmDadorer* OpenBoundLocalDadorer(const std::string& path);

// A server locator split into its parts: "[" description "] " name. The
// description is the text between the first character and the first "]";
// the name begins two characters behind that "]". False when the locator
// holds no "]".
bool ParseServerLocator(const std::string& locator, std::string& description,
                        std::string& dadorerName);

// The project that a server locator names, found by listing the server of
// the stored connection with that description, logged on from the
// credential cache (for `userName`) or through the server Log On. On
// success PendingServerDadorer holds the project's server record. None on
// any failure.
ScmDadorer* OpenBoundServerDadorer(const std::string& locator, const std::string& userName);

// The system's open dialog for a project file ("Select a Corvid Dadorer
// file for " + the label up to its first backslash), then OpenDadorerFile.
// None when the user cancels or the file cannot be opened.
ScmDadorer* ChooseDadorerFile(HWND parent, const std::string& label);

// The title and filter ChooseDadorerFile shows (the filter in its
// "|"-separated form).
std::string DadorerFileDialogTitle(const std::string& label);
std::string DadorerFileDialogFilter();

// A local project file opened with ProductNotify, under the session lock;
// none when it cannot be (the project library has told the user why).
ScmDadorer* OpenDadorerFile(const std::string& path);

// The New Dadorer dialog over `parent`, prefilled with the folder and with
// the name as project and file name; the project it created, or none.
ScmDadorer* CreateDadorerWithDialog(HWND parent, const std::string& name, const std::string& folder,
                                    int allowBrowse);
