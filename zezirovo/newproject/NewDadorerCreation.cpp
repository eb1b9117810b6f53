// What follows OK in the New Dadorer dialog: the first user, the project,
// the project's and the root subproject's settings, and the subproject tree.
#include <exception>

#include "framework/MessageBoxes.h"
#include "framework/WaitCursor.h"
#include "newproject/NewDadorerDialog.h"
#include "properties/ScmUserPS.h"
#include "session/Globals.h"
#include "support/FileSystemUtility.h"

namespace {

// Shows what the project library reported, unless it did so itself, and
// frees the exception.
void ShowAndRelease(ScmException* e) {
  if (!e->IsReported())
    fw::StopBox(e->ErrorString());
  e->Release();
}

// A group of changes on one entity: begun, committed, or abandoned when a
// change or the commit fails. A failure is shown and the creation goes on.
template <typename Changes>
void UpdateGroup(ScmEntity* entity, Changes changes) {
  try {
    entity->BeginUpdate();
  } catch (ScmException* e) {
    ShowAndRelease(e);
    return;
  }
  try {
    {
      fw::LockGuard lock(SessionLock);
      changes();
    }
    entity->EndUpdate();
  } catch (ScmException* e) {
    ShowAndRelease(e);
    try {
      entity->CancelUpdate();
    } catch (ScmException* again) {
      again->Release();
    }
  }
}

// What a local creation that fails before the hand-over must not leave
// behind: the project file and a vault folder that the user did not have.
class LocalDebris {
 public:
  LocalDebris(const std::string& projectFile, const std::string& vault)
      : m_file(projectFile),
        m_vault(vault),
        m_hadFile(TheFileSystemUtility().FileExists(projectFile)),
        m_hadVault(TheFileSystemUtility().FileExists(vault)) {}
  void Remove() const {
    if (!m_hadFile) {
      for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        DeleteFileA((m_file + suffix).c_str());
    }
    if (!m_hadVault)
      RemoveTree(m_vault);
  }

 private:
  static void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(FileSystemUtility::JoinPath(folder, "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
          continue;
        std::string path = FileSystemUtility::JoinPath(folder, name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(path);
        } else {
          SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileA(path.c_str());
        }
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    std::string bare = folder;
    if (bare.size() > 3 && bare.back() == '\\')
      bare.pop_back();
    RemoveDirectoryA(bare.c_str());
  }

  std::string m_file, m_vault;
  bool m_hadFile, m_hadVault;
};

}  // namespace

INT_PTR NewDadorerDialog::DoModal() {
  m_pDadorer = nullptr;
  for (;;) {
    if (WorkingFolderDialog::DoModal(m_hParent) != IDOK)
      return IDCANCEL;
    switch (Create()) {
      case Outcome::Created:
        return IDOK;
      case Outcome::Cancelled:
        return IDCANCEL;
      case Outcome::Failed:
        // The project could not be made (a server that refuses, a project
        // folder that cannot be written): the reason was shown, and the
        // dialog comes back with everything the user entered, for another
        // server or place.
        break;
    }
  }
}

NewDadorerDialog::Outcome NewDadorerDialog::Create() {
  NewUserInfo record;
  if (m_nAccess == 1)
    record.m_strName = "Administrator";
  {
    ScmUserPS sheet(m_hWnd ? m_hWnd : m_hParent, nullptr);
    if (sheet.ShowNewUser(&record, m_bSecurity != 0, true) != IDOK)
      return Outcome::Cancelled;
  }

  fw::WaitCursor wait;
  std::string vault = m_strFilePath + FileSystemUtility::BaseName(m_strFileName) + ".VLT\\";
  LocalDebris debris(m_strFilePath + m_strFileName, vault);
  int encrypt = m_bEncrypt ? 1 : 0;
  ScmUser* firstUser = nullptr;
  ScmSubproject* root = nullptr;
  try {
    {
      fw::LockGuard lock(SessionLock);
      if (m_nAccess == 1) {
        PendingServerDadorer =
            std::make_unique<ScmServerDadorer>(m_strDadorerName, m_strFileName, m_connection);
        m_pDadorer = new ScmDadorer(&ProductNotify, *PendingServerDadorer, m_strNewWorkingDir,
                                    record.m_strName, record.m_strPassword, m_bAuditLog,
                                    m_nVaultFormat, encrypt);
      } else {
        m_pDadorer = new ScmDadorer(&ProductNotify, m_strDadorerName, m_strNewWorkingDir,
                                    m_strFileName, m_strFilePath, record.m_strName,
                                    record.m_strPassword, m_bAuditLog, m_nVaultFormat, encrypt);
      }
    }
    firstUser = m_pDadorer->GetFirstUser(1);
    if (!firstUser)
      ThrowScmException(kScmErrNotFound, "The new project has no administrator.");
    ApplyFirstUser(firstUser, record);
    ApplySettings(firstUser);
    root = m_pDadorer->RootSubproject(&ProductNotify);
    ApplyRootSettings(root);
  } catch (ScmException* e) {
    ShowAndRelease(e);
    bool made = m_pDadorer != nullptr;
    delete m_pDadorer;
    m_pDadorer = nullptr;
    // A project file that is left would refuse the next try ("can't
    // overwrite"); the project never reached anyone, so it goes.
    if (made && m_nAccess == 0)
      debris.Remove();
    if (m_nAccess == 1)
      PendingServerDadorer.reset();
    return Outcome::Failed;
  }

  if (m_bCreateSubprojects) {
    try {
      BuildSubprojectTree(root, nullptr, firstUser);
    } catch (ScmException* e) {
      ShowAndRelease(e);
    } catch (...) {
      // Any other failure ends the tree quietly; what was made stays.
    }
  }
  return Outcome::Created;
}

void NewDadorerDialog::ApplyFirstUser(ScmUser* user, const NewUserInfo& record) {
  UpdateGroup(user, [&] { user->SetMailName(&ProductNotify, user, record.m_strMailName); });
}

void NewDadorerDialog::ApplySettings(ScmUser* user) {
  ScmDadorer* d = m_pDadorer;
  const DadorerSettings& s = m_settings;
  UpdateGroup(d, [&] {
    d->SetUseSecurity(&ProductNotify, user, m_bSecurity);
    d->SetAuditLogOn(&ProductNotify, user, m_bAuditLog);
    d->SetMaxASCIIDepth(s.m_nMaxASCIIDepth);
    d->SetMaxBinaryDepth(s.m_nMaxBinaryDepth);
    d->SetWorkingFileTimeStampAtCheckOut(s.m_bWorkingFileTimeStampAtCheckOut);
    d->SetUseMail(&ProductNotify, user, s.m_bUseMail);
    d->SetUseCompression(&ProductNotify, user, s.m_bUseCompression);
    d->SetUseKeywordExpansion(&ProductNotify, user, s.m_bUseKeywordExpansion);
    d->SetDescription(&ProductNotify, user, s.m_strDescription);
  });
}

void NewDadorerDialog::ApplyRootSettings(ScmSubproject* root) {
  const DadorerSettings& s = m_settings;
  UpdateGroup(root, [&] {
    root->SetForceDefaultWorkDir(m_bForceDefaultWorkDir);
    root->SetBuildCommand(s.m_strBuildCommand);
    root->SetTestCommand(s.m_strTestCommand);
    root->SetUseExcludeList(s.m_bUseExcludeList);
    root->SetExcludeList(s.m_strExcludeList);
  });
}
