// Opens a project file in a process of its own, logs on and writes what it
// finds: name, first user, security and the subproject tree (sorted).
// Arguments: project file, user, password, output file. Exit code 0 when
// the project opened and the user logged on.
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <dadorer/Dadorer.h>

namespace {
void Collect(ScmSubproject* s, const std::string& prefix, std::vector<std::string>& out) {
  for (ScmSubproject* c : s->Children()) {
    std::string path = prefix.empty() ? c->EntityName() : prefix + "/" + c->EntityName();
    out.push_back(path);
    Collect(c, path, out);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5)
    return 2;
  std::ofstream out(argv[4], std::ios::binary);
  try {
    InitPapiFromDll();
    ScmDadorer project(nullptr, argv[1]);
    ScmUser* user = project.Login(nullptr, argv[2], argv[3]);
    ScmUser* first = project.GetFirstUser(1);
    out << "name " << project.EntityName() << "\n";
    out << "user " << first->EntityName() << " " << first->MailName() << " " << user->EntityName()
        << "\n";
    out << "security " << (project.UseSecurity() ? 1 : 0) << "\n";
    std::vector<std::string> tree;
    Collect(project.RootSubproject(), "", tree);
    std::sort(tree.begin(), tree.end());
    for (const std::string& t : tree)
      out << t << "\n";
    return 0;
  } catch (ScmException* e) {
    out << "error " << e->ErrorString() << "\n";
    e->Release();
    return 1;
  }
}
