// corvid: the command line for Corvid projects. See `corvid --help`.
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "dadorer/Dadorer.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // cat writes a revision's bytes as they are.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ios::sync_with_stdio(true);
  InitPapiFromDll();
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() == 1 && words[0] == "--version") {
    std::cout << "corvid " CORVID_VERSION "\n";
    return 0;
  }
  return corvid::RunCorvid(words, std::cout, std::cerr);
}
