// The project library: everything a program needs.
#pragma once

#include "dadorer/ScmChangeSet.h"
#include "dadorer/ScmDadorer.h"
#include "dadorer/ScmEntity.h"
#include "dadorer/ScmException.h"
#include "dadorer/ScmFile.h"
#include "dadorer/ScmHandles.h"
#include "dadorer/ScmNotify.h"
#include "dadorer/ScmServerConnection.h"
#include "dadorer/ScmSubproject.h"
#include "dadorer/ScmTypes.h"
#include "dadorer/ScmUser.h"
#include "dadorer/ScmWorkingStates.h"

// Initialises the library (cryptography and the database engine) once,
// thread-safe; later calls wait for the first and do nothing. Returns true
// when ready. Every other entry of the library also initialises on first
// use, so a program need not call it; never call it from DllMain.
bool InitPapiFromDll();

// From now on the public classes of this process speak UTF-8 on Windows too,
// as they do natively: for a program whose own texts are UTF-8 (the command
// line), so that a name the ANSI code page lacks still reaches the project.
// Without it they speak the ANSI code page, as the IDE and its expert do.
// Call it before the first project is opened (false goes back to the code
// page: for tests that take both routes in one process).
void UseUtf8Texts(bool utf8 = true);
