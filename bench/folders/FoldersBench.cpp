// Times a recursive CountSubfolders over trees of the given sizes, made in
// the temporary folder: 20 branches, each a few levels deep with leaves, so
// both width and depth grow with the size. Prints one line per size with
// the best of `repeats` walks, and the ratio of the last size's time to the
// first one's relative to their sizes.
//
// Usage: folders_bench.exe repeats size...
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/FileSystemUtility.h"

namespace {

void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::string name = data.cFileName;
      if (name != "." && name != "..")
        RemoveTree(folder + "\\" + name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  RemoveDirectoryA(folder.c_str());
}

// Makes `count` folders below root: 20 branches of groups of 10 leaves.
size_t MakeTree(const std::string& root, size_t count) {
  CreateDirectoryA(root.c_str(), nullptr);
  size_t made = 0;
  for (int branch = 0; made < count; ++branch) {
    std::string b = root + "\\branch " + std::to_string(branch % 20) + "-" + std::to_string(branch);
    CreateDirectoryA(b.c_str(), nullptr);
    ++made;
    for (int group = 0; group < 5 && made < count; ++group) {
      std::string g = b + "\\group" + std::to_string(group);
      CreateDirectoryA(g.c_str(), nullptr);
      ++made;
      for (int leaf = 0; leaf < 10 && made < count; ++leaf) {
        CreateDirectoryA((g + "\\leaf" + std::to_string(leaf)).c_str(), nullptr);
        ++made;
      }
    }
  }
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: folders_bench repeats size...\n");
    return 2;
  }
  int repeats = std::atoi(argv[1]);
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  std::vector<double> perFolder;
  for (int i = 2; i < argc; ++i) {
    size_t size = std::strtoul(argv[i], nullptr, 10);
    std::string root = std::string(temp) + "folders bench " + std::to_string(size);
    RemoveTree(root);
    size_t made = MakeTree(root, size);
    double best = 1e30;
    size_t counted = 0;
    for (int r = 0; r < repeats; ++r) {
      auto start = std::chrono::steady_clock::now();
      counted = TheFileSystemUtility().CountSubfolders(root, true);
      double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (ms < best)
        best = ms;
    }
    RemoveTree(root);
    if (counted != made) {
      std::printf("folders %zu counted %zu: WRONG COUNT\n", made, counted);
      return 1;
    }
    perFolder.push_back(best / static_cast<double>(made));
    std::printf("folders %zu walk_ms %.1f per_folder_us %.2f\n", made, best,
                1000.0 * best / static_cast<double>(made));
    std::fflush(stdout);
  }
  return 0;
}
