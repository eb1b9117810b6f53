// What the Check In Files and Check Out Files dialogs share: the session and
// the project file list they were given, the check-list of files, the file
// being worked on, the "Mark unlocked files Read-only" option, the names to
// hand back to the IDE, the three check buttons and the help.
#pragma once

#include <windows.h>

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "fileops/FileLocking.h"
#include "framework/CheckListBox.h"
#include "framework/Dialog.h"

class PressChangeSet;
class Session;
class DadorerFileList;
struct DadorerFileEntry;

class FileListDialog : public fw::Dialog, public LockingDialog {
 public:
  // Names of files whose state the dialog changed, for the IDE; the caller
  // takes them from the head after the dialog has closed.
  std::list<std::string> HandBackList;
  // Adds a name unless the list holds it already (exact comparison).
  void HandBack(const std::string& name) override;
  bool MarkReadOnly() const override { return m_bMarkReadOnly; }

  Session& m_session;
  DadorerFileList& m_fileList;
  fw::CheckListBox m_fileListBox;
  std::string m_strCurrentPath;  // the file being worked on
  bool m_bMarkReadOnly = false;

  // Runs the dialog modally over the parent given at construction.
  INT_PTR Run() { return DoModal(m_hParent); }

  // The entry of a list item.
  DadorerFileEntry* EntryAt(int index) const;

  // Called before anything waits for the user (a question, a message): the
  // change set of the press under way, if any, is committed first, so that
  // no other user waits for this project while a box is open. A failed
  // commit is shown.
  void BeforeUserWaits() override;
  // The change set of the press under way; none outside a press.
  PressChangeSet* m_pPress = nullptr;

 protected:
  // helpIds: (control, context) pairs; a help request from a control not in
  // the table carries 0.
  FileListDialog(UINT templateId, int listId, Session& session, DadorerFileList& fileList,
                 HWND parent, std::vector<std::pair<int, DWORD>> helpIds);

  // Attaches the check-list, shows both scroll bars and sets the horizontal
  // extent; gives each control its help context.
  bool OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void OnDestroy() override;
  // One file for the list: its entry and whether it starts checked.
  using ListedFile = std::pair<DadorerFileEntry*, bool>;
  // Shows `listed` in the list box, each item the file name of its entry
  // (its path behind the last backslash). When the list box holds exactly
  // these entries already (a press that neither added nor dropped one), only
  // the checks change; otherwise the list is replaced whole.
  void ShowListing(const std::vector<ListedFile>& listed);
  // Select All, Unselect All, the double click in the list, and the Lock
  // and Unlock buttons both dialogs share.
  bool HandleListCommand(int id, int code, int selectAllId, int unselectAllId);
  // The Lock and Unlock buttons: every checked file and its companion; an
  // unlock keeps the companion's lock while the companion still needs
  // checking in.
  void LockChecked(bool lock);

  const int m_nListId;

 private:
  HWND m_hParent;
  std::vector<std::pair<int, DWORD>> m_helpIds;
};

// The path behind its last backslash (the whole path when it has none).
std::string FileNameOf(const std::string& path);
// The path up to, not including, its last backslash (empty when it has none).
std::string FolderOf(const std::string& path);
