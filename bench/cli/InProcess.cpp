// corvid-inproc: runs corvid command lines in this one process, read from
// standard input one a line (words split at spaces), stops at the first
// that fails, and prints the elapsed seconds as "RESULT <key> <seconds>".
//   corvid-inproc KEY < commands.txt
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "dadorer/Dadorer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: corvid-inproc KEY < commands\n";
    return 2;
  }
  InitPapiFromDll();
  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;)
      w.push_back(word);
    if (!w.empty())
      lines.push_back(w);
  }
  std::ostringstream out, err;
  auto t0 = std::chrono::steady_clock::now();
  for (const auto& w : lines) {
    int rc = corvid::RunCorvid(w, out, err);
    if (rc != 0) {
      std::cerr << "corvid-inproc: failed (" << rc << "): " << err.str();
      return 1;
    }
    out.str("");
  }
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  std::cout << "RESULT " << argv[1] << " " << d.count() << "\n";
  return 0;
}
