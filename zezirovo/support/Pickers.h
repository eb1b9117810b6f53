// The file picker's dialog: the system's open or save dialog with the
// library's overwrite refusal, and the old-style dialog's Help button hidden.
#pragma once

#include <windows.h>

#include <string>

class FilePickerDialog {
 public:
  // open: an open dialog, else a save dialog. flags: OFN_ flags of the
  // mode. filter: "|"-separated pairs ending in "||".
  FilePickerDialog(bool open, const std::string& defaultExtension, const std::string& fileName,
                   DWORD flags, const std::string& filter, HWND owner);

  // When set, confirming the name of an existing file shows `message` in a
  // warning box and keeps the dialog open.
  void SetOverwriteRefusal(bool refuse, const std::string& message);
  void SetTitle(const std::string& title) { m_strTitle = title; }

  // IDOK or IDCANCEL.
  INT_PTR DoModal();
  // The chosen full path after IDOK.
  const std::string& PathName() const { return m_strPath; }

  bool m_bOverwriteCheck = false;
  std::string m_strOverwriteMessage;

 private:
  static UINT_PTR CALLBACK HookProc(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDone(HWND dialog);
  bool OnFileOk(HWND dialog, const char* path);

  bool m_bOpen;
  std::string m_strDefaultExtension;
  std::string m_strFileName;
  DWORD m_flags;
  std::string m_strFilter;
  HWND m_owner;
  std::string m_strTitle;
  std::string m_strPath;
};

// Which folder chooser BrowseForFolder uses. Automatic: the shell's folder
// browser on Windows 95 and Windows NT 4, the system's folder chooser
// (IFileOpenDialog picking folders) where it exists, else the old-style
// open dialog turned into a folder chooser. Tests pick one route.
enum class FolderChooser { Automatic, Modern, OldStyle, ShellBrowser };
void SetFolderChooser(FolderChooser chooser);
FolderChooser CurrentFolderChooser();

// True on Windows 95 and on Windows NT 4, whose own dialogs are used as
// they are.
bool IsFirstGenerationShell();
