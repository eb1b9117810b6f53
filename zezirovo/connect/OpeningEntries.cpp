// Entry points that open or create the Corvid project of the IDE project.
#include "connect/DadorerChoiceDialog.h"
#include "connect/OpeningFlow.h"
#include "framework/EntryFrame.h"
#include "ide/EntryPoints.h"
#include "ide/ProjectIdentity.h"
#include "res/opening_res.h"
#include "session/BindingStore.h"
#include "session/Globals.h"
#include "support/AnsiText.h"

namespace {

// The body of CDelOpenDadorer, also run by CDelDadorerOpened.
void OpenForIde(IdeHost* host, int useBinding) {
  HWND parent = host->ParentWindow(0);
  RememberIdeProjectIdentity(host);
  OpenDadorerFlow(parent, useBinding, host);
}

}  // namespace

extern "C" {

void CDelCreateDadorer(IdeHost* host) {
  fw::GuardedEntry([host] { CreateDadorerForIde(host); });
}

void CDelOpenDadorer(IdeHost* host, int useBinding) {
  fw::GuardedEntry([host, useBinding] { OpenForIde(host, useBinding); });
}

void CDelDadorerOpened(IdeHost* host) {
  fw::GuardedEntry([host] {
    RememberIdeProjectIdentity(host);
    // The IDE opens its default project at start; only that first one is
    // not meant for source control.
    if (SameTextNoCase(DadorerName, "Dadorer1") && SkipFirstDefaultDadorer) {
      SkipFirstDefaultDadorer = false;
      return;
    }
    if (!ReadBinding(BindingKeyName(DadorerFolder, DadorerName), BindingValueName).empty()) {
      OpenForIde(host, 1);
      return;
    }
    switch (DadorerChoiceDialog().Run(host->ParentWindow(0))) {
      case IDC_CHOICE_NEW:
        CreateDadorerForIde(host);
        break;
      case IDC_CHOICE_OPEN:
        OpenForIde(host, 0);
        break;
      default:
        break;
    }
  });
}

}  // extern "C"
