// The library's one way to the file system: path checks, path pieces,
// folder tests, listings and counts, folder creation (asking the user
// first), the current folder, and the folder and file pickers.
//
// There is one instance per process, built when the library is loaded and
// reached through TheFileSystemUtility(). It is used from the user-interface
// thread only; its one search handle makes listings strictly one at a time.
//
// Paths are ANSI texts. Separators are found character by character in the
// ANSI code page, so a trail byte of a double-byte character that happens to
// equal a backslash is never taken for one.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class FileSystemUtility {
 public:
  // Results of ValidatePath.
  static constexpr int kPathValid = 0;
  static constexpr int kPathInvalidDrive = 1;
  static constexpr int kPathForbiddenCharacter = 2;
  static constexpr int kPathMalformed = 3;

  // The longest name or path a folder search and a folder read hand back.
  static constexpr size_t kNameBufferLength = 1024;
  // The longest folder path that the system's ANSI folder creation accepts
  // (room is kept for a file name of 8.3 form below it).
  static constexpr size_t kMaxFolderPath = 247;

  FileSystemUtility();
  virtual ~FileSystemUtility();
  FileSystemUtility(const FileSystemUtility&) = delete;
  FileSystemUtility& operator=(const FileSystemUtility&) = delete;

  // --- Names and paths ---------------------------------------------------

  // True when the text holds a character that no file name may hold:
  // : \ / * ? " < > |
  bool ContainsFileNameCharacter(const std::string& text) const;

  // The form of a folder path: kPathValid, kPathInvalidDrive (its drive
  // cannot be made current), kPathForbiddenCharacter (/ * ? " < > |) or
  // kPathMalformed (a colon or a double backslash out of place). Relative
  // paths pass. The current drive is the same afterwards; whether the path
  // exists is not checked.
  int ValidatePath(const std::string& path);

  // True when the first character of the text names a drive that can be
  // made current. Makes it current (callers put the former drive back).
  bool DriveIsUsable(const std::string& drive);

  // What stops a folder path that passed ValidatePath from being created
  // as typed: 0 when nothing does, else the string-table id of the message
  // (a relative path, a name ending in a dot or a blank, a control
  // character, a device name such as CON or LPT1, a path too long for the
  // system). `detail` receives the text that the message's %s names.
  UINT FolderPathProblem(const std::string& path, std::string* detail = nullptr) const;

  // --- Folders -------------------------------------------------------------

  // True when the folder exists at the end. Checks the path's form first
  // (showing the reason in a warning box when it is bad); asks the question
  // `promptId` before it creates a missing folder, and only when `ask` is
  // set. Creates nothing for a path it refuses.
  virtual bool EnsureDirectory(const std::string& path, bool ask, UINT promptId);

  // Creates every missing folder of the path. 0, or the system error of the
  // last creation attempted (an existing last folder gives
  // ERROR_ALREADY_EXISTS).
  DWORD CreateDirectoryTree(const std::string& path);

  bool DirectoryExists(const std::string& path) const;
  // True when the status of the path can be read (files and folders).
  bool FileExists(const std::string& path) const;

  // The plain folders directly below `folder` (no hidden, system, read-only
  // or archive mark, no junction or symbolic link), as full paths or bare
  // names, in the order the file system lists them. A folder that cannot be
  // read gives an empty list.
  std::vector<std::string> ListSubfolders(const std::string& folder, bool fullPaths);

  // The number of folders ListSubfolders finds below `folder`, at every
  // depth when `recursive` is set; 0 when the folder does not exist.
  size_t CountSubfolders(const std::string& folder, bool recursive);

  // --- Path pieces ---------------------------------------------------------

  // The path up to and including its last backslash (empty when it has
  // none); without the drive (up to its colon) unless keepDrive is set.
  static std::string FolderPart(const std::string& path, bool keepDrive);
  // The text after the last backslash (the whole path when it has none).
  static std::string FileNamePart(const std::string& path);
  // The text after the last dot; empty when there is none.
  static std::string ExtensionOf(const std::string& path);
  // FileNamePart without its last dot and what follows; empty when it has
  // no dot.
  static std::string BaseName(const std::string& path);
  // folder, a backslash unless the folder is empty or ends with one, name.
  static std::string JoinPath(const std::string& folder, const std::string& name);

  // --- The current folder ----------------------------------------------------

  // The current folder of `drive` (its first character), or of the current
  // drive when empty; empty when it cannot be read.
  std::string CurrentFolder(const std::string& drive = std::string());
  // Makes the folder current; one trailing backslash is removed first, so a
  // drive root becomes the bare drive (C:).
  bool SetCurrentFolder(const std::string& folder);
  // The current drive as lower-case letter, colon and backslash.
  std::string CurrentDriveRoot() const;

  // --- Pickers (Pickers.cpp) -------------------------------------------------

  // File picker modes.
  static constexpr int kSaveNoOverwrite = 0;  // an existing file is refused
  static constexpr int kSavePathMustExist = 1;
  static constexpr int kOpenMustExist = 2;
  static constexpr int kOpenFile = 3;  // the file must exist
  static constexpr int kSaveConfirmOverwrite = 4;

  // Lets the user choose a folder. The title and label are string-table ids;
  // `startFolder` (may be empty or missing) is where the chooser starts.
  // Returns the folder without a trailing backslash (a drive root keeps
  // its own), or empty text when the user cancels or no chooser can run.
  // The current folder is the same afterwards.
  std::string BrowseForFolder(UINT titleId, UINT labelId, HWND owner,
                              const std::string& startFolder);

  // Lets the user choose a file. `mode` is one of the modes above; the ids
  // are string-table ids, 0 when not given (the filter is of the form
  // "Text (*.txt)|*.txt||", the all-files filter is added behind it).
  // Returns the chosen full path, or empty text on cancel. The current
  // folder is the same afterwards.
  std::string BrowseForFile(int mode, const std::string& startPath, UINT titleId,
                            UINT defaultExtensionId, UINT filterId, HWND owner);

 private:
  HANDLE m_hSearch = INVALID_HANDLE_VALUE;
};

// The process-wide instance.
FileSystemUtility& TheFileSystemUtility();
