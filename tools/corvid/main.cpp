// corvid: the command line for Corvid projects. See `corvid --help`.
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "SystemText.h"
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
  corvid::UseConsoleStreams();
  InitPapiFromDll();
  std::vector<std::string> words = corvid::CommandLineWords(argc, argv);
  int rc = corvid::RunCorvid(words, std::cout, std::cerr);
  corvid::FlushConsole();
  return rc;
}
