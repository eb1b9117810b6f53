// Entry points of check-in: the Check In Files command and the check-in
// offer when the IDE closes the project. Until the check-in dialog joins they
// run the entry frame alone; closing then never vetoes.
#include "framework/EntryFrame.h"
#include "ide/EntryPoints.h"

extern "C" {

void CDelCheckIn(IdeHost* host) {
  fw::GuardedEntry([host] { (void)host; });
}

int CDelDadorerClosing(IdeHost* host) {
  return fw::GuardedEntry(0, [host] {
    (void)host;
    return 0;
  });
}

}  // extern "C"
