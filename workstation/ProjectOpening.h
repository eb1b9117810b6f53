// Opening the project a locator names, with the log on the IDE integration
// uses: a project file's path, or "[server description] project name"
// through the stored server connections.
#pragma once

#include <windows.h>

#include <dadorer/Dadorer.h>

#include <string>

// The opened project with its user logged on (silently with the password
// this process remembers for the locator and user, else through Log On);
// none after telling the user why not, or when the user cancelled.
ScmDadorer* OpenWorkstationProject(HWND owner, const std::string& locator);
