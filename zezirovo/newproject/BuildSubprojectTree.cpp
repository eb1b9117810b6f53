// The subproject tree of a new project: one subproject per plain folder
// below a subproject's working folder, created last listed folder first and
// depth first, with a progress window that the top-level call owns.
#include <memory>

#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "newproject/NewDadorerDialog.h"
#include "newproject/StepProgressWindow.h"
#include "res/newproject_res.h"
#include "session/Globals.h"
#include "support/FileSystemUtility.h"

namespace {

// A subproject may have at most this many subprojects on its path from the
// root, the root included.
constexpr int kMaxNestingDepth = 32;

bool EqualsNoCase(const std::string& a, const std::string& b) {
  return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

int DepthOf(ScmSubproject* subproject) {
  int depth = 0;
  for (ScmSubproject* s = subproject; s; s = s->Parent())
    ++depth;
  return depth;
}

}  // namespace

void NewDadorerDialog::BuildSubprojectTree(ScmSubproject* parent, StepProgressWindow* progress,
                                           ScmUser* user) {
  ScmDadorer* dadorer = parent->Dadorer();
  std::string folder = parent->WorkingDir();
  std::vector<std::string> subfolders;
  {
    fw::LockGuard lock(SessionLock);
    subfolders = TheFileSystemUtility().ListSubfolders(folder, true);
  }
  if (subfolders.empty())
    return;

  std::unique_ptr<StepProgressWindow> owned;
  if (!progress) {
    size_t steps;
    {
      fw::LockGuard lock(SessionLock);
      steps = TheFileSystemUtility().CountSubfolders(folder, true);
    }
    owned = std::make_unique<StepProgressWindow>(nullptr, true, false);
    owned->Show(fw::LoadString(IDS_CREATING_SUBPROJECT), fw::LoadString(IDS_CREATING_SUBPROJECTS),
                static_cast<int>(steps));
    progress = owned.get();
  }
  // The window (when this call owns it) goes when the walk ends, also when
  // an exception passes on to the caller.

  // A local project's own folders never become subprojects.
  std::string projectFolder = dadorer->UsingRPCServer() ? std::string() : dadorer->DadorerPath();
  std::string vaultFolder = dadorer->UsingRPCServer() ? std::string() : dadorer->VaultPath();
  for (size_t i = subfolders.size(); i-- > 0;) {
    const std::string& path = subfolders[i];
    std::string withBackslash = path.back() == '\\' ? path : path + "\\";
    if (!projectFolder.empty() && EqualsNoCase(withBackslash, projectFolder)) {
      fw::WarningBox(path + "\n" + fw::LoadString(IDS_WORKDIR_HOLDS_PROJECT));
      break;
    }
    if (!vaultFolder.empty() && EqualsNoCase(withBackslash, vaultFolder)) {
      fw::WarningBox(path + "\n" + fw::LoadString(IDS_WORKDIR_IS_VAULT));
      break;
    }
    std::string name = FileSystemUtility::FileNamePart(path);
    progress->SetLines(name, fw::LoadString(IDS_AS_SUBPROJECT_OF) + parent->EntityName());
    if (DepthOf(parent) >= kMaxNestingDepth)
      ThrowScmException(0, fw::LoadString(IDS_MAX_NESTING_DEPTH), 0, 0);
    ScmSubproject* child;
    {
      fw::LockGuard lock(SessionLock);
      child = dadorer->AddSubproject(&ProductNotify, user, parent, name, path,
                                     m_bForceSubprojectWorkDir, std::string(), std::string(), 0,
                                     std::string());
    }
    if (!child)
      break;
    BuildSubprojectTree(child, progress, user);
    if (i == 0 || !progress->IsActive())
      break;
  }
}
