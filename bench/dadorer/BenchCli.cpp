// The engine as git and RCS are timed: one process per operation. Each run
// opens the project (creating it on the first add), logs on, does one thing
// to one file and exits, so the figures include what a command-line tool
// pays every time (start-up, opening the project file, reading its users).
//
//   dadorer-cli add PROJ WORK NAME       add WORK/NAME (the project is made if missing)
//   dadorer-cli checkin PROJ WORK NAME   check WORK/NAME in
//   dadorer-cli checkout PROJ WORK NAME  write the tip of WORK/NAME
//
// BENCH_COMPRESSION=0 as for dadorer-bench. Exit status 0 on success.
#include "BenchProject.h"

using namespace bench;

int main(int argc, char** argv) {
  if (argc != 5)
    Die("usage: dadorer-cli add|checkin|checkout PROJ WORK NAME");
  const std::string cmd = argv[1];
  const fs::path proj = argv[2], work = argv[3];
  const std::string name = argv[4];
  try {
    Project p;
    if (cmd == "add") {
      if (fs::exists(proj))
        Open(p, proj);
      else
        Create(p, proj, work);
      if (!p.dadorer->AddFile(&p.notify, p.user, p.dadorer->RootSubproject(), name, 1, "",
                              "bench add", "", 0, 0, 0, 0, 0, 0, 0))
        Die("add refused");
      return 0;
    }
    Open(p, proj);
    ScmFile* f = FileOf(p, work, name);
    if (cmd == "checkin")
      return CheckIn(p, f) ? 0 : 1;
    if (cmd == "checkout")
      return CheckOut(p, f, 0) ? 0 : 1;
    Die("unknown command " + cmd);
  } catch (ScmException* e) {
    std::string text = e->ErrorString();
    e->Release();
    Die(cmd + " " + name + ": " + text);
  }
}
