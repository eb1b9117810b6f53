// Entry point of the Check Out Files command. Until the check-out dialog
// joins it runs the entry frame alone.
#include "framework/EntryFrame.h"
#include "ide/EntryPoints.h"

extern "C" int CDelCheckOut(IdeHost* host) {
  return fw::GuardedEntry(0, [host] {
    (void)host;
    return 0;
  });
}
