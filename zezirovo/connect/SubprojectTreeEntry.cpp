// Entry point of the Select Subproject tree. Until the tree joins it runs
// the entry frame alone and changes nothing.
#include "framework/EntryFrame.h"
#include "ide/EntryPoints.h"

extern "C" void CDelSelectSubproject() {
  fw::GuardedEntry([] {});
}
