// The checks of the New Dadorer dialog when OK is pressed, in their order.
// The first that fails shows its message, puts the focus on its control and
// keeps the dialog open; what earlier checks changed (a completed file name,
// a folder created on request) stays.
#include <cctype>

#include "framework/Resources.h"
#include "newproject/NewDadorerDialog.h"
#include "res/newproject_res.h"
#include "session/Globals.h"
#include "support/FileSystemUtility.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
void TrimRight(std::string& s) {
  while (!s.empty() && IsBlank(s.back()))
    s.pop_back();
}
void Trim(std::string& s) {
  TrimRight(s);
  size_t first = 0;
  while (first < s.size() && IsBlank(s[first]))
    ++first;
  s.erase(0, first);
}
bool EqualsNoCase(const std::string& a, const std::string& b) {
  return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}
std::string WithBackslash(const std::string& folder) {
  return !folder.empty() && folder.back() == '\\' ? folder : folder + "\\";
}

// A folder that holds anything at all (files or folders).
bool FolderHoldsEntries(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(FileSystemUtility::JoinPath(folder, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return false;
  bool any = false;
  do {
    if (lstrcmpA(found.cFileName, ".") != 0 && lstrcmpA(found.cFileName, "..") != 0)
      any = true;
  } while (!any && FindNextFileA(search, &found));
  FindClose(search);
  return any;
}

}  // namespace

bool NewDadorerDialog::Validate() {
  fw::LockGuard lock(SessionLock);
  FileSystemUtility& files = TheFileSystemUtility();
  auto fail = [&](int id, UINT messageId) { return FailValidation(id, fw::LoadString(messageId)); };

  // The default extension, shown at once so the user sees the name used.
  if (!m_strFileName.empty() && FileSystemUtility::ExtensionOf(m_strFileName).empty()) {
    if (m_strFileName.back() != '.')
      m_strFileName += '.';
    m_strFileName += fw::LoadString(IDS_DEFAULT_EXTENSION);
    SetItemText(IDC_NEWDAD_FILE_NAME, m_strFileName);
  }

  TrimRight(m_strDadorerName);
  if (m_strDadorerName.size() > 228)
    return fail(IDC_NEWDAD_NAME, IDS_DADORER_NAME_TOO_LONG);
  if (m_strDadorerName.empty())
    return fail(IDC_NEWDAD_NAME, IDS_DADORER_NAME_REQUIRED);
  if (m_strDadorerName.find('!') != std::string::npos)
    return fail(IDC_NEWDAD_NAME, IDS_NAME_HAS_BANG);

  if (m_strFileName.empty())
    return fail(IDC_NEWDAD_FILE_NAME, IDS_DADORER_FILE_REQUIRED);
  std::string baseName = FileSystemUtility::BaseName(m_strFileName);
  if (baseName.empty() || baseName[0] == '.')
    return fail(IDC_NEWDAD_FILE_NAME, IDS_BASE_NAME_INVALID);
  if (files.ContainsFileNameCharacter(m_strFileName))
    return fail(IDC_NEWDAD_FILE_NAME, IDS_FILE_NAME_CHARACTERS);

  Trim(m_strNewWorkingDir);
  if (m_strNewWorkingDir.size() > MAX_PATH)
    return fail(IDC_NEWDAD_WORKING_DIR, IDS_WORKDIR_TOO_LONG);
  if (m_strNewWorkingDir.empty())
    return fail(IDC_NEWDAD_WORKING_DIR, IDS_WORKDIR_REQUIRED);
  std::string workingDir = WithBackslash(m_strNewWorkingDir);
  if (!files.EnsureDirectory(m_strNewWorkingDir, true, IDS_CREATE_WORKDIR))
    return fail(IDC_NEWDAD_WORKING_DIR, IDS_WORKDIR_INVALID);

  if (m_nAccess == 1) {
    TrimRight(m_strServer);
    if (m_strServer.empty())
      return fail(IDC_NEWDAD_SERVER, IDS_SERVER_REQUIRED);
    return true;
  }

  Trim(m_strFilePath);
  if (m_strFilePath.empty())
    return fail(IDC_NEWDAD_FILE_PATH, IDS_DADORER_PATH_INVALID);
  m_strFilePath = WithBackslash(m_strFilePath);
  if (EqualsNoCase(workingDir, m_strFilePath))
    return fail(IDC_NEWDAD_WORKING_DIR, IDS_WORKDIR_HOLDS_PROJECT);
  std::string vault = m_strFilePath + baseName + ".VLT\\";
  if (EqualsNoCase(workingDir, vault))
    return fail(IDC_NEWDAD_WORKING_DIR, IDS_WORKDIR_IS_VAULT);
  if (files.FileExists(m_strFilePath + m_strFileName))
    return fail(IDC_NEWDAD_FILE_NAME, IDS_FILE_EXISTS);
  // A vault of that name that already holds something belongs to another
  // project (the new one would mix its revisions into it); a file in its
  // place would leave the new project without one.
  bool vaultIsFolder = files.DirectoryExists(vault);
  if ((vaultIsFolder && FolderHoldsEntries(vault)) ||
      (!vaultIsFolder && files.FileExists(vault.substr(0, vault.size() - 1))))
    return FailValidation(IDC_NEWDAD_FILE_NAME,
                          fw::FormatResource(IDS_VAULT_IN_USE, vault.c_str()));
  if (!files.EnsureDirectory(m_strFilePath, true, IDS_CREATE_DADORER_DIR))
    return fail(IDC_NEWDAD_FILE_PATH, IDS_DADORER_PATH_INVALID);
  return true;
}
