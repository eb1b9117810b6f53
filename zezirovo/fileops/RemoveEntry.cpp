// Entry point of the IDE's file-removed event. Until the removal offer joins
// it runs the entry frame alone.
#include "framework/EntryFrame.h"
#include "ide/EntryPoints.h"

extern "C" void CDelRemovedFromDadorer(IdeHost* host) {
  fw::GuardedEntry([host] { (void)host; });
}
