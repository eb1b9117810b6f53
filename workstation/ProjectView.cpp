// What the workstation shows of a project: read through the project library.
#include <dadorer/Dadorer.h>

#include "Workstation.h"

namespace {

// Turns a project into indented text lines, depth first: a subproject, its files, then its
// children. Each depth adds four blanks, so at depth 1 the subproject has 4 and its files 8.
// DescribeProject starts the walk at the root and turns exceptions into a line of text.
void DescribeSubproject(ScmSubproject* subproject, int depth, std::vector<std::string>& lines) {
  const std::string indent(static_cast<size_t>(depth) * 4, ' ');
  lines.push_back(indent + subproject->EntityName() + "    (" + subproject->WorkingDir() + ")");
  for (ScmFile* file : subproject->Files()) {
    std::string line = indent + "    " + file->EntityName();
    std::string holder = file->LockHolderName();
    if (!holder.empty())
      line += "    locked by " + holder;
    lines.push_back(line);
  }
  for (ScmSubproject* child : subproject->Children())
    DescribeSubproject(child, depth + 1, lines);
}

}  // namespace

std::vector<std::string> DescribeProject(const std::string& locator) {
  std::vector<std::string> lines;
  if (locator.empty()) {
    lines.push_back(
        "No project is open. Choose File, Open Project to open a project file (*.cvp).");
    return lines;
  }
  // A locator with a closing bracket is taken as a server project and is never opened here.
  if (locator.find(']') != std::string::npos) {
    lines.push_back("Server project " + locator);
    lines.push_back(
        "Projects on a server are opened from the IDE; this workstation shows project files "
        "(*.cvp).");
    return lines;
  }
  try {
    // Errors are shown in the view itself, not in boxes of their own.
    ScmNotify notify("Corvid", kNotifySilent);
    // Declared after notify, so it is destroyed first and its pointer to notify stays valid
    // throughout.
    ScmDadorer dadorer(&notify, locator);
    lines.push_back("Project " + dadorer.EntityName() + "    " + dadorer.DadorerFullPath());
    if (ScmSubproject* root = dadorer.RootSubproject(&notify))
      DescribeSubproject(root, 0, lines);
  } catch (ScmException* e) {
    // Lines gathered before the failure stay, with this one after them. The text is read before
    // Release gives up the exception.
    lines.push_back("The project " + locator + " cannot be shown: " + e->ErrorString());
    e->Release();
  } catch (const std::exception& e) {
    lines.push_back("The project " + locator + " cannot be shown: " + e.what());
  }
  return lines;
}
