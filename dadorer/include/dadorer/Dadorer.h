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

// Initialises the library (cryptography and the database engine). Call once,
// before anything else; later calls do nothing. Returns true when ready.
// Every other entry of the library also initialises on first use.
bool InitPapiFromDll();
