// The twenty entry points of ZEZirovo.dll, exported by undecorated name with
// the C calling convention. `host` is borrowed for the length of one call.
#pragma once

#include "zezirovo/IdeHost.h"

extern "C" {
void CDelCreateDadorer(IdeHost* host);
void CDelOpenDadorer(IdeHost* host, int useBinding);
void CDelCloseDadorer();
void CDelDadorerOpening(void* ignored);
void CDelDadorerOpened(IdeHost* host);
int CDelDadorerClosing(IdeHost* host);
void CDelDadorerChange(void* ignored);
void CDelFileOpening(IdeHost* host);
void CDelFileOpened(IdeHost* host);
void CDelFileClosing(IdeHost* host);
void CDelAddToDadorer(IdeHost* host);
void CDelRemovedFromDadorer(IdeHost* host);
void CDelCheckIn(IdeHost* host);
int CDelCheckOut(IdeHost* host);
void CDelSelectSubproject();
void CDelShutDown();
int CDelTestExistenceOfSession();
void CDelCorvid(IdeHost* host);
const char* GetFile(int index);
const char* GetFileTest();
}
