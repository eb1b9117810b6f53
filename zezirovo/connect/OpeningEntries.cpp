// Entry points that open or create the Corvid project of the IDE project.
// Their work is the opening flow; until it joins they run the entry frame
// alone and change nothing.
#include "framework/EntryFrame.h"
#include "ide/EntryPoints.h"

extern "C" {

void CDelCreateDadorer(IdeHost* host) {
  fw::GuardedEntry([host] { (void)host; });
}

void CDelOpenDadorer(IdeHost* host, int useBinding) {
  fw::GuardedEntry([host, useBinding] {
    (void)host;
    (void)useBinding;
  });
}

void CDelDadorerOpened(IdeHost* host) {
  fw::GuardedEntry([host] { (void)host; });
}

}  // extern "C"
