// The opening flow's routes for local project files and the flow itself.
// The server route is in OpenBoundServerDadorer.cpp, the New Dadorer route
// in CreateDadorerWithDialog.cpp.
#include "connect/OpeningFlow.h"

#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "connect/DadorerChoiceDialog.h"
#include "connect/EstablishSession.h"
#include "framework/CriticalSection.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "framework/WaitCursor.h"
#include "ide/ProjectIdentity.h"
#include "res/opening_res.h"
#include "session/BindingStore.h"
#include "session/Globals.h"
#include "zezirovo/IdeHost.h"

namespace {

// Room for a long path chosen in the open dialog.
constexpr DWORD kChosenPathChars = 4096;

}  // namespace

// Any exception from opening becomes null, which OpenDadorerFlow treats as a binding that no
// longer works.
ScmDadorer* OpenBoundLocalDadorer(const std::string& path) {
  try {
    return new ScmDadorer(&IdeNotify, path);
  } catch (...) {
    fw::DiscardCurrentException();
    return nullptr;
  }
}

ScmDadorer* OpenDadorerFile(const std::string& path) {
  try {
    fw::LockGuard guard(SessionLock);
    return new ScmDadorer(&ProductNotify, path);
  } catch (...) {
    fw::DiscardCurrentException();
    return nullptr;
  }
}

std::string DadorerFileDialogTitle(const std::string& label) {
  // "Demo\sub" is shown as "Demo"; a label without a backslash is shown whole.
  std::string shown = label.substr(0, label.find('\\'));
  return fw::FormatString("Select a %s Dadorer file for %s", ProductName.c_str(), shown.c_str());
}

std::string DadorerFileDialogFilter() {
  return fw::FormatString("%s project files (*.cvp)|*.cvp||", ProductName.c_str());
}

ScmDadorer* ChooseDadorerFile(HWND parent, const std::string& label) {
  std::string title = DadorerFileDialogTitle(label);
  // The system wants the filter's pieces separated and ended by NULs.
  std::string filter = DadorerFileDialogFilter();
  // The bar between description and pattern ends the first text, and the two closing bars become
  // the double NUL that ends the list.
  std::replace(filter.begin(), filter.end(), '|', '\0');
  std::vector<char> chosen(kChosenPathChars, '\0');

  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = parent;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = chosen.data();
  ofn.nMaxFile = kChosenPathChars;
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
              OFN_FILEMUSTEXIST | OFN_NOREADONLYRETURN | OFN_LONGNAMES;
  // Zero means a cancel or a failure of the dialog itself, such as a path too long for the buffer;
  // both give null without a message.
  if (!GetOpenFileNameA(&ofn))
    return nullptr;
  return OpenDadorerFile(std::string(chosen.data()));
}

void CreateDadorerForIde(IdeHost* host) {
  HWND parent = host->ParentWindow(0);
  RememberIdeProjectIdentity(host);
  std::string name = DadorerName;
  std::string folder = DadorerFolder;
  if (name.empty()) {
    char current[MAX_PATH + 1] = {};
    DWORD n = GetCurrentDirectoryA(sizeof current, current);
    // On success n is the length without the NUL, so up to 260 characters fit the 261-byte buffer.
    // Zero is a failure and a larger n is the size needed; both fall back to the root of C:.
    folder = n > 0 && n < sizeof current ? std::string(current, n) : std::string("C:\\");
  }
  // A null from a cancelled dialog may be passed on: EstablishSession then leaves the open project
  // alone.
  EstablishSession(CreateDadorerWithDialog(parent, name, folder, 1), true);
}

void OpenDadorerFlow(HWND parent, int useBinding, IdeHost* host) {
  ScmDadorer* dadorer = nullptr;
  if (useBinding) {
    std::string key = BindingKeyName(DadorerFolder, DadorerName);
    std::string locator = ReadBinding(key, BindingValueName);
    if (!locator.empty()) {
      fw::WaitCursor wait;
      // A "]" marks a server locator: "[Main] Demo" goes to the server route, "C:\work\demo.cvp"
      // to the local one.
      dadorer = locator.find(']') == std::string::npos
                    ? OpenBoundLocalDadorer(locator)
                    : OpenBoundServerDadorer(locator, LastUserName);
      if (!dadorer) {
        fw::StopBox("Failed to open dadorer\n\n" + locator);
        wait.Restore();
        // Removed before the user chooses, so even a Cancel leaves the IDE project unbound and the
        // broken locator is not tried again.
        DeleteBinding(key);
        INT_PTR choice = DadorerChoiceDialog().Run(nullptr);
        wait.Restore();
        // CreateDadorerForIde establishes the session itself, so the flow has to end here; going
        // on would ask for a file as well.
        if (choice == IDC_CHOICE_NEW) {
          wait.End();
          CreateDadorerForIde(host);
          return;
        }
        // Cancel keeps the session's project. Open goes on with a null dadorer and so reaches the
        // file dialog below.
        if (choice != IDC_CHOICE_OPEN)
          return;
      }
      wait.End();
    }
  }
  if (!dadorer)
    dadorer = ChooseDadorerFile(parent, std::string());
  // Takes ownership, and accepts the null of a cancelled file dialog. Passing false makes a
  // project from a file go through a log on, while a server project keeps the user it was opened
  // with.
  EstablishSession(dadorer, false);
}
