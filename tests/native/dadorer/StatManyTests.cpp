// Many stats at once must answer exactly as one stat per path, whatever the
// order of the folders, and for paths that are not plain files.
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "TestSupport.h"
#include "fs/Fs.h"

using namespace dadtest;
namespace fs = dadorer::fs;

namespace {
bool Same(const fs::FileStat& a, const fs::FileStat& b) {
  return a.exists == b.exists && a.isDir == b.isDir && a.readOnly == b.readOnly &&
         a.size == b.size && a.mtimeNs == b.mtimeNs && a.ctimeNs == b.ctimeNs && a.inode == b.inode;
}

std::vector<fs::FileStat> StatAll(const std::vector<std::string_view>& paths,
                                  const std::function<void()>& meanwhile) {
  std::vector<fs::FileStat> out(paths.size());
  fs::StatMany(
      paths, [&](std::size_t i) -> fs::FileStat& { return out[i]; }, meanwhile);
  return out;
}
}  // namespace

class StatManyTest : public ProjectFixture {};

TEST_F(StatManyTest, AnswersAsOneStatPerPath) {
  const std::string a = root_ + "a", b = root_ + "b with blank";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  for (int i = 0; i < 400; ++i) {
    WriteFile(Join(a, "u" + std::to_string(i) + ".pas"), std::string(i, 'x'));
    WriteFile(Join(b, "u" + std::to_string(i) + ".pas"), std::string(2 * i, 'y'));
  }
  std::vector<std::string> paths;
  // Long runs of one folder (as a sweep has them), runs broken every few
  // paths, and the odd ones between.
  for (int i = 0; i < 400; ++i)
    paths.push_back(Join(a, "u" + std::to_string(i) + ".pas"));
  for (int i = 0; i < 400; ++i) {
    paths.push_back(Join(i % 3 ? a : b, "u" + std::to_string(i) + ".pas"));
    if (i % 17 == 0)
      paths.push_back(Join(a, "missing" + std::to_string(i) + ".pas"));
    if (i % 29 == 0)
      paths.push_back(Join(root_ + "no such folder", "u1.pas"));
  }
  paths.push_back(a);                                        // a folder
  paths.push_back(a + kSep);                                 // a folder, with its separator
  paths.push_back(Join(Join(a, "u1.pas"), "under a file"));  // a file taken for a folder
  paths.push_back("");
  paths.push_back(std::string(1, kSep));
#ifndef _WIN32
  std::filesystem::create_directory_symlink(b, root_ + "link");
  paths.push_back(Join(root_ + "link", "u7.pas"));  // through a linked folder
  std::filesystem::create_symlink(Join(a, "u3.pas"), Join(a, "to u3"));
  paths.push_back(Join(a, "to u3"));  // a linked file: its target's stat
  std::filesystem::create_symlink(Join(a, "gone"), Join(a, "dangling"));
  paths.push_back(Join(a, "dangling"));
#endif
  ASSERT_GT(paths.size(), 750u);  // enough for the work to be shared out among threads

  // Alone, and as views with other work on the calling thread meanwhile.
  const std::vector<std::string_view> views(paths.begin(), paths.end());
  int meanwhile = 0;
  for (bool withWork : {false, true}) {
    SCOPED_TRACE(withWork ? "with other work" : "alone");
    std::vector<fs::FileStat> many =
        withWork ? StatAll(views, [&] { ++meanwhile; }) : StatAll(views, nullptr);
    ASSERT_EQ(many.size(), paths.size());
    int existing = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      SCOPED_TRACE(paths[i]);
      EXPECT_TRUE(Same(many[i], fs::Stat(paths[i])));
      existing += many[i].exists;
    }
    EXPECT_GT(existing, 400);
  }
  EXPECT_EQ(meanwhile, 1);
  // The other work's failure reaches the caller once the stats have
  // stopped; the same call works again afterwards.
  EXPECT_THROW(StatAll(views, [] { throw std::runtime_error("failed meanwhile"); }),
               std::runtime_error);
  EXPECT_EQ(StatAll(views, [] {}).size(), paths.size());
}
