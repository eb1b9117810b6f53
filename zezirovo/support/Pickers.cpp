// The folder and file pickers. Both leave the process's current folder as
// they found it, whichever way they end, and answer empty text on cancel.
#include "support/Pickers.h"

#include <windows.h>
#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "res/support_res.h"
#include "support/FileSystemUtility.h"
#include "support/PathText.h"

namespace {

// Read once at the start of each BrowseForFolder call. Automatic is settled there by the Windows
// version; another value forces its route, though a forced Modern still falls back to the
// old-style dialog when it cannot be made or shown.
FolderChooser g_folderChooser = FolderChooser::Automatic;

// The system's folder chooser class (shell32).
const CLSID kFileOpenDialogClass = {
    0xDC1C5A9C, 0xE88A, 0x4DDE, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};

// Counts the terminating null, so a start path of 4095 characters still fits the file picker's
// buffer and one of 4096 does not.
constexpr DWORD kPathBufferLength = 4096;

// Puts the current folder back when the picker ends, however it ends.
class CurrentFolderKeeper {
 public:
  // Must be constructed before the picker first changes the current folder, since it remembers
  // whatever is current at that moment. If the folder cannot be read or does not fit, m_folder
  // stays empty and the destructor restores nothing.
  CurrentFolderKeeper() {
    char buf[FileSystemUtility::kNameBufferLength + 1] = {};
    DWORD n = GetCurrentDirectoryA(FileSystemUtility::kNameBufferLength, buf);
    if (n > 0 && n < FileSystemUtility::kNameBufferLength)
      m_folder.assign(buf, n);
  }
  ~CurrentFolderKeeper() {
    if (!m_folder.empty())
      SetCurrentDirectoryA(m_folder.c_str());
  }
  CurrentFolderKeeper(const CurrentFolderKeeper&) = delete;
  CurrentFolderKeeper& operator=(const CurrentFolderKeeper&) = delete;

 private:
  std::string m_folder;
};

// The length -1 makes both calls count the terminating null, so the buffer can be read as a C
// string. If the conversion fails, n is 0 and the one zeroed element gives an empty text.
std::wstring Wide(const std::string& text) {
  if (text.empty())
    return std::wstring();
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> buf(static_cast<size_t>(n > 0 ? n : 1));
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buf.data(), n);
  return std::wstring(buf.data());
}

// The path in the ANSI code page; false when a character has no place in it.
bool Narrow(const wchar_t* text, std::string& out) {
  BOOL lossy = FALSE;
  // The measuring call also reports whether the default character had to stand in for one the code
  // page lacks. Stopping here leaves `out` untouched, so a path with substituted characters, which
  // would name another folder, never reaches the caller.
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy)
    return false;
  std::vector<char> buf(static_cast<size_t>(n));
  WideCharToMultiByte(CP_ACP, 0, text, -1, buf.data(), n, nullptr, nullptr);
  out.assign(buf.data());
  return true;
}

// The old-style dialog's Help button goes when it is the system's "&Help"
// (nothing behind it answers); Windows 95 and NT 4 keep their own dialog.
void HideHelpButton(HWND dialog) {
  if (IsFirstGenerationShell())
    return;
  HWND help = GetDlgItem(dialog, pshHelp);
  if (!help)
    return;
  char text[64] = {};
  GetWindowTextA(help, text, sizeof text);
  if (fw::LoadString(IDS_HELP_BUTTON_TEXT) == text)
    ShowWindow(help, SW_HIDE);
}

// --- The system's folder chooser -----------------------------------------

// Returns false when the chooser cannot be made here (the caller then takes
// the old-style route); answer is empty on cancel.
bool ModernFolderChooser(const std::string& title, const std::string& label, HWND owner,
                         std::string& answer) {
  // Cancel, and a choice that has no ANSI form, both return true with an empty answer. False is
  // kept for a chooser that never ran, because BrowseForFolder opens the old-style dialog on false
  // and the user would otherwise be asked twice.
  answer.clear();
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // S_FALSE (COM already initialized on this thread) counts as success and needs its own
  // CoUninitialize. A failure such as RPC_E_CHANGED_MODE must not be balanced, or the thread's
  // existing COM use would lose a reference; the chooser is still tried then.
  bool uninit = SUCCEEDED(init);
  IFileOpenDialog* dialog = nullptr;
  HRESULT hr = CoCreateInstance(kFileOpenDialogClass, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IFileOpenDialog), reinterpret_cast<void**>(&dialog));
  if (FAILED(hr) || !dialog) {
    if (uninit)
      CoUninitialize();
    return false;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // The options already set are kept and extended. FOS_FORCEFILESYSTEM limits the choice to items
  // with a file system path, which SIGDN_FILESYSPATH below relies on.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                     FOS_NOCHANGEDIR);
  if (!title.empty())
    dialog->SetTitle(Wide(title).c_str());
  if (!label.empty())
    dialog->SetFileNameLabel(Wide(label).c_str());
  // It starts in the current folder: the starting folder when it exists.
  char current[MAX_PATH + 1] = {};
  DWORD n = GetCurrentDirectoryA(sizeof current, current);
  if (n > 0 && n < sizeof current) {
    // The start folder arrives through the process's current folder, which BrowseForFolder has
    // set, not through a parameter. If no shell item can be made for it, the dialog opens at its
    // own default place.
    IShellItem* start = nullptr;
    if (SUCCEEDED(SHCreateItemFromParsingName(Wide(current).c_str(), nullptr, __uuidof(IShellItem),
                                              reinterpret_cast<void**>(&start))) &&
        start) {
      dialog->SetFolder(start);
      start->Release();
    }
  }
  HRESULT shown = dialog->Show(owner);
  if (FAILED(shown) && shown != HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    // It could not be shown here (a thread whose COM rules forbid it): the
    // old-style route takes over.
    dialog->Release();
    if (uninit)
      CoUninitialize();
    return false;
  }
  if (SUCCEEDED(shown)) {
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->GetResult(&item)) && item) {
      wchar_t* path = nullptr;
      if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
        // The warning is shown while the dialog object still exists but after its window has
        // closed. The answer stays empty, so the caller sees the same result as a cancel.
        if (!Narrow(path, answer)) {
          answer.clear();
          fw::WarningBox(fw::LoadString(IDS_FOLDER_NOT_ANSI));
        }
        // GetDisplayName hands ownership of the text to the caller, so it is freed whether or not
        // the conversion worked.
        CoTaskMemFree(path);
      }
      item->Release();
    }
  }
  // The interface has to be released before CoUninitialize, which may unload the library that
  // implements it. The two early exits need the same order.
  dialog->Release();
  if (uninit)
    CoUninitialize();
  return true;
}

// --- The old-style open dialog as a folder chooser ------------------------

struct OldStyleRequest {
  std::string title;
  std::string label;
  bool picked = false;
  std::string chosen;
};

// Carries the request through the dialog's life: WM_INITDIALOG takes it from lCustData and hangs
// it on the window as a property, OK fills it in, and WM_NCDESTROY removes the property. The
// request lives on OldStyleFolderChooser's stack, which is valid because GetOpenFileNameA does not
// return before the dialog is gone.
UINT_PTR CALLBACK OldStyleFolderHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    // OK takes the folder the list is in. The dialog would look for a file
    // named "None" there (the name is only there to fill the hidden field),
    // so the answer is taken here and the dialog closed.
    auto* request = reinterpret_cast<OldStyleRequest*>(GetPropA(dialog, "Corvid.FolderRequest"));
    char current[MAX_PATH + 1] = {};
    DWORD n = GetCurrentDirectoryA(sizeof current, current);
    // This relies on the dialog moving the process's current folder as the user walks the list. A
    // folder that cannot be read, or a missing request, lets the dialog handle OK itself.
    if (request && n > 0 && n < sizeof current) {
      request->picked = true;
      request->chosen.assign(current, n);
      RemovePropA(dialog, "Corvid.FolderRequest");
      // Closing through Cancel makes GetOpenFileNameA return FALSE even though a folder was
      // chosen; `picked` tells the two apart. Returning 1 keeps the dialog from processing OK as
      // well.
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      return 1;
    }
    return 0;
  }
  if (message == WM_NCDESTROY) {
    RemovePropA(dialog, "Corvid.FolderRequest");
    return 0;
  }
  if (message != WM_INITDIALOG)
    return 0;
  const auto* ofn = reinterpret_cast<const OPENFILENAMEA*>(lParam);
  auto* request = reinterpret_cast<OldStyleRequest*>(ofn->lCustData);
  // Later messages do not carry the OPENFILENAMEA, so the pointer has to be kept with the window.
  SetPropA(dialog, "Corvid.FolderRequest", request);
  // Only the folders stay: no file name, no files, no file types.
  for (int id : {edt1, lst1, cmb1, stc2, stc3, chx1})
    if (HWND item = GetDlgItem(dialog, id))
      ShowWindow(item, SW_HIDE);
  if (request) {
    if (!request->title.empty())
      SetWindowTextA(dialog, request->title.c_str());
    // The label takes the place of the folder list's heading.
    if (HWND heading = GetDlgItem(dialog, 0xFFFF); heading && !request->label.empty())
      SetWindowTextA(heading, request->label.c_str());
  }
  HideHelpButton(dialog);
  if (HWND folders = GetDlgItem(dialog, lst2))
    SetFocus(folders);
  return 0;  // the focus is set
}

std::string OldStyleFolderChooser(const std::string& title, const std::string& label, HWND owner) {
  OldStyleRequest request{title, label, false, std::string()};
  char file[kPathBufferLength] = "None";
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = "\0\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  // OFN_EXPLORER is left out on purpose: with a hook set, that gives the old-style dialog, whose
  // control ids and WM_INITDIALOG parameter the hook depends on. OFN_NOCHANGEDIR is absent too;
  // CurrentFolderKeeper restores the folder afterwards.
  ofn.Flags = OFN_ENABLEHOOK | OFN_HIDEREADONLY | OFN_NOVALIDATE;
  ofn.lpfnHook = OldStyleFolderHook;
  ofn.lCustData = reinterpret_cast<LPARAM>(&request);
  BOOL ok = GetOpenFileNameA(&ofn);
  // Must be tested before `ok`, because a folder taken by the hook ends the dialog as a cancel.
  if (request.picked)
    return request.chosen;
  if (!ok)
    return std::string();
  std::string chosen(file);
  // Reached when the dialog accepted OK itself, so the buffer holds a folder plus a file name.
  // "C:\docs\None" becomes "C:\docs"; "C:\None" is cut to "C:" and gets its backslash back below.
  size_t slash = pathtext::FindLast(chosen, '\\');
  if (slash == std::string::npos)
    return std::string();
  chosen.erase(slash);
  if (chosen.size() == 2 && chosen[1] == ':')
    chosen += '\\';  // the root itself, not the drive's current folder
  return chosen;
}

// --- The shell's folder browser (Windows 95, NT 4) --------------------------

std::string ShellFolderBrowser(const std::string& title, HWND owner) {
  // The functions are looked up at run time, first under the ANSI name and then under the plain
  // one. Every exit after this point has to free the library, and only once the last call through
  // its pointers is done.
  HMODULE shell = LoadLibraryA("Shell32");
  if (!shell)
    return std::string();
  using BrowseFn = LPITEMIDLIST(WINAPI*)(BROWSEINFOA*);
  using PathFn = BOOL(WINAPI*)(LPCITEMIDLIST, LPSTR);
  auto browse = reinterpret_cast<BrowseFn>(
      reinterpret_cast<void*>(GetProcAddress(shell, "SHBrowseForFolderA")));
  if (!browse)
    browse = reinterpret_cast<BrowseFn>(
        reinterpret_cast<void*>(GetProcAddress(shell, "SHBrowseForFolder")));
  if (!browse) {
    FreeLibrary(shell);
    return std::string();
  }
  char display[MAX_PATH] = {};
  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pidlRoot = nullptr;
  info.pszDisplayName = display;
  info.lpszTitle = title.c_str();
  // Only file system folders enable OK, since the item chosen must be turned into a path.
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = nullptr;
  std::string answer;
  LPITEMIDLIST chosen = browse(&info);
  if (chosen) {
    auto toPath = reinterpret_cast<PathFn>(
        reinterpret_cast<void*>(GetProcAddress(shell, "SHGetPathFromIDListA")));
    if (!toPath)
      toPath = reinterpret_cast<PathFn>(
          reinterpret_cast<void*>(GetProcAddress(shell, "SHGetPathFromIDList")));
    char path[MAX_PATH] = {};
    if (toPath && toPath(chosen, path))
      answer = path;
    // The shell allocates the item list and the caller owns it, so it is freed even when no path
    // could be made from it.
    CoTaskMemFree(chosen);
  }
  FreeLibrary(shell);
  return answer;
}

}  // namespace

void SetFolderChooser(FolderChooser chooser) {
  g_folderChooser = chooser;
}

FolderChooser CurrentFolderChooser() {
  return g_folderChooser;
}

// True for the Windows 95 family and for NT 4. When the version cannot be read the answer is
// false, which sends Automatic to the modern chooser and lets HideHelpButton do its work.
bool IsFirstGenerationShell() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&version))
    return false;
#pragma GCC diagnostic pop
  return version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ||
         (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion == 4);
}

std::string FileSystemUtility::BrowseForFolder(UINT titleId, UINT labelId, HWND owner,
                                               const std::string& startFolder) {
  // Declared first so that its destructor runs after whichever chooser was used, including a
  // fallback from one to the other.
  CurrentFolderKeeper keeper;
  if (!startFolder.empty())
    SetCurrentFolder(startFolder);  // a missing folder leaves the current one
  std::string title = titleId ? fw::LoadString(titleId) : std::string();
  std::string label = labelId ? fw::LoadString(labelId) : std::string();

  FolderChooser route = g_folderChooser;
  if (route == FolderChooser::Automatic)
    route = IsFirstGenerationShell() ? FolderChooser::ShellBrowser : FolderChooser::Modern;
  std::string answer;
  switch (route) {
    case FolderChooser::ShellBrowser:
      answer = ShellFolderBrowser(title, owner);
      break;
    case FolderChooser::Modern:
      // A false result falls through to the old-style dialog; a cancel returns true and ends here
      // with an empty answer.
      if (ModernFolderChooser(title, label, owner, answer))
        break;
      [[fallthrough]];
    default:
      answer = OldStyleFolderChooser(title, label, owner);
      break;
  }
  return answer;
}

// --- The file picker --------------------------------------------------------

FilePickerDialog::FilePickerDialog(bool open, const std::string& defaultExtension,
                                   const std::string& fileName, DWORD flags,
                                   const std::string& filter, HWND owner)
    : m_bOpen(open),
      m_strDefaultExtension(defaultExtension),
      m_strFileName(fileName),
      m_flags(flags),
      m_strFilter(filter),
      m_owner(owner) {}

// Has to be called before DoModal, as OnFileOk reads both values while the dialog is running.
void FilePickerDialog::SetOverwriteRefusal(bool refuse, const std::string& message) {
  m_bOverwriteCheck = refuse;
  m_strOverwriteMessage = message;
}

void FilePickerDialog::OnInitDone(HWND dialog) {
  HideHelpButton(dialog);
}

bool FilePickerDialog::OnFileOk(HWND, const char* path) {
  if (!m_bOverwriteCheck || !path || !*path)
    return true;
  // A name whose attributes cannot be read is let through as new, and a folder is left for the
  // dialog to deal with. Only an existing file brings the message and keeps the dialog open.
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return true;
  fw::WarningBox(m_strOverwriteMessage);
  return false;
}

UINT_PTR CALLBACK FilePickerDialog::HookProc(HWND hook, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // DoModal passes `this` in lCustData; storing it in the hook window lets this static function
    // reach the object on later notifications.
    SetWindowLongPtrA(hook, GWLP_USERDATA,
                      reinterpret_cast<const OPENFILENAMEA*>(lParam)->lCustData);
    return 0;
  }
  if (message != WM_NOTIFY)
    return 0;
  auto* self = reinterpret_cast<FilePickerDialog*>(GetWindowLongPtrA(hook, GWLP_USERDATA));
  const auto* notify = reinterpret_cast<const OFNOTIFYA*>(lParam);
  if (!self || !notify)
    return 0;
  // The explorer-style dialog is the hook's parent.
  HWND dialog = GetParent(hook);
  switch (notify->hdr.code) {
    case CDN_INITDONE:
      self->OnInitDone(dialog);
      return 0;
    case CDN_FILEOK:
      if (!self->OnFileOk(dialog, notify->lpOFN->lpstrFile)) {
        // Both steps are needed to refuse the file: the nonzero DWLP_MSGRESULT is the answer to
        // CDN_FILEOK, and the return value says that the message was handled.
        SetWindowLongPtrA(hook, DWLP_MSGRESULT, 1);
        return 1;  // the dialog stays open
      }
      return 0;
    default:
      return 0;
  }
}

// Runs the dialog with the hook attached and stores the path only on OK. A cancel and a dialog
// that failed to open both give IDCANCEL.
INT_PTR FilePickerDialog::DoModal() {
  std::vector<char> filter(m_strFilter.begin(), m_strFilter.end());
  for (char& c : filter)
    if (c == '|')
      c = '\0';
  // The system reads the filter as null-separated pairs of text and pattern, ended by an empty
  // string. The two nulls close the list even if the text did not end in bars.
  filter.push_back('\0');
  filter.push_back('\0');
  std::vector<char> file(kPathBufferLength, '\0');
  // A start path that does not fit with its null is dropped whole rather than cut, and the dialog
  // opens with an empty name.
  if (m_strFileName.size() < file.size())
    std::copy(m_strFileName.begin(), m_strFileName.end(), file.begin());

  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_owner;
  ofn.lpstrFilter = filter.data();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = m_strTitle.empty() ? nullptr : m_strTitle.c_str();
  ofn.lpstrDefExt = m_strDefaultExtension.empty() ? nullptr : m_strDefaultExtension.c_str();
  ofn.Flags = m_flags | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
  ofn.lpfnHook = HookProc;
  ofn.lCustData = reinterpret_cast<LPARAM>(this);
  BOOL ok = m_bOpen ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
  if (!ok)
    return IDCANCEL;
  m_strPath = file.data();
  return IDOK;
}

std::string FileSystemUtility::BrowseForFile(int mode, const std::string& startPath, UINT titleId,
                                             UINT defaultExtensionId, UINT filterId, HWND owner) {
  std::string title = titleId ? fw::LoadString(titleId) : std::string();
  // A default extension is added to a name typed without one; the
  // all-files pattern is no extension, so none is added then.
  std::string extension = defaultExtensionId ? fw::LoadString(defaultExtensionId) : std::string();
  if (extension.find_first_of("*?") != std::string::npos)
    extension.clear();
  std::string allFiles = fw::LoadString(IDS_ALL_FILES_FILTER);
  std::string filter = allFiles;
  if (filterId) {
    filter = fw::LoadString(filterId);
    // One of the two closing bars goes so that the list continues: "Text (*.txt)|*.txt||" becomes
    // "Text (*.txt)|*.txt|" and the all-files pair follows. With both bars kept, the empty string
    // between them would end the list early.
    if (!filter.empty())
      filter.pop_back();
    filter += allFiles;
  }

  bool open = mode == kOpenMustExist || mode == kOpenFile;
  DWORD flags = OFN_HIDEREADONLY;
  switch (mode) {
    case kSavePathMustExist:
      flags |= OFN_PATHMUSTEXIST;
      break;
    case kOpenMustExist:
    case kOpenFile:
      flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
      break;
    case kSaveConfirmOverwrite:
      flags |= OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT;
      break;
    // kSaveNoOverwrite comes here without the overwrite prompt, since its refusal is made by
    // OnFileOk.
    default:
      break;
  }

  CurrentFolderKeeper keeper;
  // For "C:\docs\a.txt" this gives "C:\docs\", which becomes the current folder, while the dialog
  // still receives the whole path as its initial name. A bare file name has no folder part and
  // leaves the current folder alone.
  std::string folder = FolderPart(startPath, true);
  if (!folder.empty())
    SetCurrentFolder(folder);
  FilePickerDialog dialog(open, extension, startPath, flags, filter, owner);
  dialog.SetTitle(title);
  if (mode == kSaveNoOverwrite)
    dialog.SetOverwriteRefusal(true, fw::LoadString(IDS_CANNOT_OVERWRITE));
  if (dialog.DoModal() != IDOK)
    return std::string();
  return dialog.PathName();
}
