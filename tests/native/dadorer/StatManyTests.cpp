// Many stats at once must answer exactly as one stat per path, whatever the
// order of the folders, however a path is shared between its folder and its
// name, and for paths that are not plain files.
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

// A file to stat: its path is the two together.
struct Entry {
  std::string folder, name;
};

std::vector<fs::FileStat> StatAll(const std::vector<Entry>& files,
                                  const std::function<void()>& meanwhile) {
  std::vector<fs::StatFolder> folders;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (folders.empty() || folders.back().path != files[i].folder)
      folders.push_back({files[i].folder, i});
  std::vector<fs::FileStat> out(files.size());
  fs::StatMany(
      folders, files.size(), [&](std::size_t i) -> std::string_view { return files[i].name; },
      [&](std::size_t i) -> fs::FileStat& { return out[i]; }, meanwhile);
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
  const std::string sep(1, kSep);
  std::vector<Entry> files;
  // Long runs of one folder (as a sweep has them), runs broken every few
  // files, and the odd ones between.
  for (int i = 0; i < 400; ++i)
    files.push_back({a + sep, "u" + std::to_string(i) + ".pas"});
  for (int i = 0; i < 400; ++i) {
    files.push_back({(i % 3 ? a : b) + sep, "u" + std::to_string(i) + ".pas"});
    if (i % 17 == 0)
      files.push_back({a + sep, "missing" + std::to_string(i) + ".pas"});
    if (i % 29 == 0)
      files.push_back({root_ + "no such folder" + sep, "u1.pas"});
  }
  files.push_back({root_, "a" + sep + "u5.pas"});               // the name holds a folder
  files.push_back({a, sep + "u6.pas"});                         // the separator in the name
  files.push_back({a, "u6.pas"});                               // none between: not in a
  files.push_back({"", a + sep + "u8.pas"});                    // all of it in the name
  files.push_back({a + sep, ""});                               // the folder itself
  files.push_back({a, ""});                                     // the folder, without its separator
  files.push_back({a + sep + "u1.pas" + sep, "under a file"});  // a file taken for a folder
  files.push_back({"", ""});
  files.push_back({sep, ""});
  files.push_back({a + sep, std::string(5000, 'n')});  // longer than any path
#ifndef _WIN32
  std::filesystem::create_directory_symlink(b, root_ + "link");
  files.push_back({root_ + "link" + sep, "u7.pas"});  // through a linked folder
  std::filesystem::create_symlink(Join(a, "u3.pas"), Join(a, "to u3"));
  files.push_back({a + sep, "to u3"});  // a linked file: its target's stat
  std::filesystem::create_symlink(Join(a, "gone"), Join(a, "dangling"));
  files.push_back({a + sep, "dangling"});
  files.push_back({a + sep, "../b with blank/u9.pas"});  // out of the folder again
#endif
  ASSERT_GT(files.size(), 750u);  // enough for the work to be shared out among threads

  // Alone, and with other work on the calling thread meanwhile.
  int meanwhile = 0;
  for (bool withWork : {false, true}) {
    SCOPED_TRACE(withWork ? "with other work" : "alone");
    std::vector<fs::FileStat> many =
        withWork ? StatAll(files, [&] { ++meanwhile; }) : StatAll(files, nullptr);
    ASSERT_EQ(many.size(), files.size());
    int existing = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string path = files[i].folder + files[i].name;
      SCOPED_TRACE(path.substr(0, 200));
      EXPECT_TRUE(Same(many[i], fs::Stat(path)));
      existing += many[i].exists;
    }
    EXPECT_GT(existing, 400);
  }
  EXPECT_EQ(meanwhile, 1);
  // The other work's failure reaches the caller once the stats have
  // stopped; the same call works again afterwards.
  EXPECT_THROW(StatAll(files, [] { throw std::runtime_error("failed meanwhile"); }),
               std::runtime_error);
  EXPECT_EQ(StatAll(files, [] {}).size(), files.size());
}
