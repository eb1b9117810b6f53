// Where a check-out may write working files without asking: inside the
// folder the user works on the project in, or in a folder the user allowed.
// A subproject's or a file's working folder is the project's to say, and
// the project may be anyone's to change (an administrator, a server, a
// hand-edited project file): before the first working file goes into a
// folder outside, the user is asked once for that folder.
#include "api/WriteFolders.h"

#include "api/Boundary.h"
#include "api/State.h"
#include "dadorer/Dadorer.h"
#include "text/SafeNames.h"
#include "text/Text.h"
#include "workspace/WorkspaceRecord.h"

namespace dadorer::api {
namespace {

std::string HomeOf(ProjectState& p) {
  if (!p.homeFolder.empty())
    return p.homeFolder;
  return text::WithTrailingSeparator(SubprojectState::Of(p.Root()).rec.workingDir);
}

bool IsWithin(const std::string& folder, const std::string& outer) {
  const std::string key = text::FoldKey(text::WithTrailingSeparator(outer));
  return text::FoldKey(text::WithTrailingSeparator(folder)).compare(0, key.size(), key) == 0;
}

bool MayWrite(ProjectState& p, const std::string& folder) {
  return IsWithin(folder, HomeOf(p)) || p.Record().IsFolderAllowed(folder);
}

}  // namespace

bool ConfirmWriteFolder(ScmDadorer* project, ScmNotify* notify, const std::string& folder,
                        const std::string& path) {
  ProjectState& p = project->State();
  if (MayWrite(p, folder))
    return true;
  const std::string home = HomeOf(p);
  const std::string shownFolder = workspace::ShownName(folder), shownHome = workspace::ShownName(home);
  if (!notify || !notify->CanAsk())
    ThrowScmException(kScmErrAccessDenied,
                      "The working file \"" + workspace::ShownName(path) + "\" would be written in \"" +
                          shownFolder + "\", outside the folder \"" + shownHome +
                          "\" the project is worked on in, and writing there was not allowed; "
                          "nothing was written there.");
  const std::string question =
      "Project \"" + p.rec.name + "\" wants to write the file \"" + workspace::ShownName(path) +
      "\" in the folder\n\n" + shownFolder + "\n\noutside the folder it is worked on in:\n\n" +
      shownHome + "\n\nAllow this project to write files in that folder and the folders below it?";
  if (notify->Ask(question, kScmButtonsYesNo | kScmButtonsSecondDefault, kScmAnswerNo) !=
      kScmAnswerYes)
    return false;
  p.Record().AllowFolder(folder);
  return true;
}

}  // namespace dadorer::api

using namespace dadorer::api;

void ScmDadorer::SetHomeFolder(const std::string& folder) {
  Call(nullptr, [&] {
    std::string f = dadorer::text::Trim(In(folder));
    m_state->homeFolder = f.empty() ? std::string() : dadorer::text::WithTrailingSeparator(f);
  });
}

std::string ScmDadorer::HomeFolder() {
  return Call(nullptr, [&] { return Out(HomeOf(*m_state)); });
}

void ScmDadorer::AllowWritingIn(const std::string& folder) {
  Call(nullptr, [&] {
    std::string f = dadorer::text::Trim(In(folder));
    std::string why = dadorer::workspace::WhyNotAWorkingFolder(f);
    if (!why.empty())
      ThrowScmException(kScmErrInvalidArgument, "The folder \"" + dadorer::workspace::ShownName(f) +
                                                    "\" cannot be allowed: " + why + ".");
    m_state->Record().AllowFolder(f);
  });
}

bool ScmDadorer::MayWriteIn(const std::string& folder) {
  return Call(nullptr, [&] { return MayWrite(*m_state, In(folder)); });
}
