// Folder listings and counts over real trees: only plain folders, never a
// link (so no walk goes round), unreadable folders skipped; the path pieces
// and the current-folder rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SupportFixture.h"
#include "../common/TempFolders.h"
#include "support/FileSystemUtility.h"
#include "support/PathText.h"

namespace {

using suptest::Sorted;

FileSystemUtility& Fs() {
  return TheFileSystemUtility();
}

TEST(FoldersTest, ListingTakesOnlyPlainFolders) {
  suptest::TempTree tree("list");
  tree.Folder("plain");
  tree.Folder("Plain Two");
  tree.Folder("indexed", FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);  // outside the attribute byte
  tree.File("file.txt");
  tree.File("noext");
  bool linked = suptest::MakeSystemLink(tree.Path("junction"), tree.Root());
  std::vector<std::string> expected = {"Plain Two", "indexed", "plain"};
  // A marked folder is left out. Wine keeps no read-only or archive mark on
  // a folder (it is then a plain one); it keeps hidden and system, and marks
  // a dot-folder hidden.
  struct Marked {
    const char* name;
    DWORD mark;
  };
  int kept = 0;
  for (const Marked& m :
       {Marked{"hidden", FILE_ATTRIBUTE_HIDDEN}, Marked{"system", FILE_ATTRIBUTE_SYSTEM},
        Marked{"readonly", FILE_ATTRIBUTE_READONLY}, Marked{"archive", FILE_ATTRIBUTE_ARCHIVE},
        Marked{".config", 0}}) {
    std::string path = tree.Folder(m.name, m.mark);
    DWORD attributes = GetFileAttributesA(path.c_str());
    if ((attributes & 0xFF) == FILE_ATTRIBUTE_DIRECTORY)
      expected.push_back(m.name);
    else
      ++kept;
  }
  EXPECT_GE(kept, 2);  // hidden and system at least
  EXPECT_EQ(Sorted(Fs().ListSubfolders(tree.Root(), false)), Sorted(expected));
  std::vector<std::string> full;
  for (const std::string& name : expected)
    full.push_back(tree.Path(name));
  EXPECT_EQ(Sorted(Fs().ListSubfolders(tree.Root(), true)), Sorted(full));
  EXPECT_EQ(Sorted(Fs().ListSubfolders(tree.Root() + "\\", true)), Sorted(full));
  EXPECT_EQ(Fs().CountSubfolders(tree.Root(), false), expected.size());
  if (linked)
    EXPECT_EQ(Fs().CountSubfolders(tree.Root(), true), expected.size());

  EXPECT_TRUE(Fs().ListSubfolders(tree.Path("missing"), true).empty());
  EXPECT_TRUE(Fs().ListSubfolders(tree.Path("file.txt"), true).empty());
}

TEST(FoldersTest, CountsAtEveryDepth) {
  suptest::TempTree tree("count");
  tree.Folder("one\\inner");
  tree.Folder("two\\inner");
  tree.Folder("two\\hidden\\below", 0);
  SetFileAttributesA(tree.Path("two\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(Fs().CountSubfolders(tree.Root(), true), 4u);
  EXPECT_EQ(Fs().CountSubfolders(tree.Root(), false), 2u);
  EXPECT_EQ(Fs().CountSubfolders(tree.Path("missing"), true), 0u);
  EXPECT_EQ(Fs().CountSubfolders(tree.Path("one\\inner"), true), 0u);

  // A deep chain, as deep as the system's paths go.
  std::string chain;
  size_t depth = 0;
  while ((tree.Root() + "\\" + chain + "\\d").size() < 240) {
    chain += chain.empty() ? "d" : "\\d";
    ++depth;
  }
  tree.Folder("deep\\" + chain);
  EXPECT_EQ(Fs().CountSubfolders(tree.Path("deep"), true), depth);
}

TEST(FoldersTest, LinksAreNeverFollowedAndUnreadableFoldersAreSkipped) {
  suptest::TempTree tree("links");
  tree.Folder("a\\b");
  tree.Folder("c");
  bool system = suptest::MakeSystemLink(tree.Path("a\\b\\up"), tree.Root()) &&
                suptest::MakeSystemLink(tree.Path("a\\self"), tree.Path("a"));
  std::string root = tree.Root();
  size_t expected = 3;  // a, a\b, c
  if (!system) {
    // Wine makes neither a junction nor a symbolic link through the system's
    // calls: the same shape made on the host side.
    root = suptest::HostLinkTree();
    ASSERT_FALSE(root.empty()) << "no link could be made, and the host-side fixture is missing";
    root += "\\tree";
    expected = 3;  // a, a\b, c; up, self, root and dangling are links
  }
  ASSERT_TRUE(suptest::IsLink(root + "\\a\\b\\up"));
  // The link is seen as a folder, and following it leads back to the top.
  ASSERT_TRUE(Fs().DirectoryExists(root + "\\a\\b\\up\\a\\b"));
  EXPECT_TRUE(Fs().ListSubfolders(root + "\\a\\b", true).empty());
  EXPECT_EQ(Fs().ListSubfolders(root + "\\a", false), std::vector<std::string>{"b"});
  EXPECT_EQ(Fs().CountSubfolders(root, true), expected);
  if (!system)
    EXPECT_TRUE(Fs().ListSubfolders(root + "\\c", true).empty());  // a link to the top, one nowhere

  // A folder whose path the system's calls cannot take is skipped.
  std::wstring wideRoot(tree.Root().begin(), tree.Root().end());
  std::wstring longPath = L"\\\\?\\" + wideRoot + L"\\far";
  ASSERT_TRUE(winetest::MadeFolder(longPath));
  while (longPath.size() < 300) {
    longPath += L"\\" + std::wstring(40, L'n');
    ASSERT_TRUE(winetest::MadeFolder(longPath));
  }
  longPath += L"\\beyond";
  ASSERT_TRUE(winetest::MadeFolder(longPath));
  size_t count = Fs().CountSubfolders(tree.Root(), true);
  EXPECT_GE(count, 4u);  // a, a\b, c, far and what can be read below it
  EXPECT_LT(count, 4u + 8u);
}

// A test's folder goes with everything in it, paths beyond MAX_PATH too:
// one left behind would be the next run's folder of the same name (Wine
// hands out the same process ids), where making the deep folders again
// fails.
TEST(FoldersTest, ATestsFolderLeavesNothingBehind) {
  std::string root;
  {
    suptest::TempTree tree("leftover");
    root = tree.Root();
    std::wstring path = winetest::LongPath(root) + L"\\far";
    ASSERT_TRUE(winetest::MadeFolder(path));
    while (path.size() < 300) {
      path += L"\\" + std::wstring(40, L'n');
      ASSERT_TRUE(winetest::MadeFolder(path));
    }
    HANDLE h = CreateFileW((path + L"\\file.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  EXPECT_EQ(GetFileAttributesW(winetest::LongPath(root).c_str()), INVALID_FILE_ATTRIBUTES) << root;
}

TEST(FoldersTest, PathPieces) {
  struct Case {
    std::string path, folderWithDrive, folder, name, extension, base;
  };
  const std::vector<Case> cases = {
      {"C:\\x\\y.txt", "C:\\x\\", "\\x\\", "y.txt", "txt", "y"},
      {"C:\\x\\a.b.cvp", "C:\\x\\", "\\x\\", "a.b.cvp", "cvp", "a.b"},
      {"C:\\x\\noext", "C:\\x\\", "\\x\\", "noext", "", ""},
      {"name", "", "", "name", "", ""},
      {"name.dpr", "", "", "name.dpr", "dpr", "name"},
      {"C:\\", "C:\\", "\\", "", "", ""},
      {"\\\\srv\\share\\f.pas", "\\\\srv\\share\\", "\\\\srv\\share\\", "f.pas", "pas", "f"},
      {"C:\\dir.v2\\file", "C:\\dir.v2\\", "\\dir.v2\\", "file", "v2\\file", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileSystemUtility::FolderPart(c.path, true), c.folderWithDrive) << c.path;
    EXPECT_EQ(FileSystemUtility::FolderPart(c.path, false), c.folder) << c.path;
    EXPECT_EQ(FileSystemUtility::FileNamePart(c.path), c.name) << c.path;
    EXPECT_EQ(FileSystemUtility::ExtensionOf(c.path), c.extension) << c.path;
    EXPECT_EQ(FileSystemUtility::BaseName(c.path), c.base) << c.path;
  }
  EXPECT_EQ(FileSystemUtility::JoinPath("C:\\x", "y"), "C:\\x\\y");
  EXPECT_EQ(FileSystemUtility::JoinPath("C:\\x\\", "y"), "C:\\x\\y");
  EXPECT_EQ(FileSystemUtility::JoinPath("", "y"), "y");
  EXPECT_EQ(FileSystemUtility::JoinPath("C:", "y"), "C:\\y");
}

TEST(FoldersTest, CurrentFolderRules) {
  suptest::KeepCurrentFolder keep;
  suptest::TempTree tree("current");
  std::string sub = tree.Folder("sub");
  ASSERT_TRUE(Fs().SetCurrentFolder(sub + "\\"));
  EXPECT_EQ(suptest::CurrentDirectory(), sub);
  EXPECT_EQ(Fs().CurrentFolder(), sub);
  EXPECT_EQ(Fs().CurrentFolder(""), sub);
  std::string drive(1, sub[0]);
  EXPECT_EQ(Fs().CurrentFolder(drive), sub);
  std::string root = {static_cast<char>(tolower(sub[0])), ':', '\\'};
  EXPECT_EQ(Fs().CurrentDriveRoot(), root);
  // Another drive's folder is read without moving this one.
  std::string other = sub[0] == 'Z' || sub[0] == 'z' ? "C" : "Z";
  EXPECT_FALSE(Fs().CurrentFolder(other).empty());
  EXPECT_EQ(suptest::CurrentDirectory(), sub);
  char missing = suptest::MissingDrive();
  EXPECT_EQ(Fs().CurrentFolder(std::string(1, missing)), "");
  EXPECT_EQ(suptest::CurrentDirectory(), sub);
  EXPECT_FALSE(Fs().SetCurrentFolder(tree.Path("missing")));
  EXPECT_EQ(suptest::CurrentDirectory(), sub);

  EXPECT_TRUE(Fs().DirectoryExists(sub));
  EXPECT_FALSE(Fs().DirectoryExists(tree.File("f.txt")));
  EXPECT_TRUE(Fs().FileExists(tree.Path("f.txt")));
  EXPECT_TRUE(Fs().FileExists(sub));
  EXPECT_FALSE(Fs().FileExists(tree.Path("nothing")));
  EXPECT_FALSE(Fs().DirectoryExists(""));
}

}  // namespace

namespace {

// In a double-byte code page a trail byte may equal a backslash or a
// vertical bar; such a letter is part of a name, never a separator.
TEST(FoldersTest, DoubleByteLettersAreNeverTakenForSeparators) {
  struct CodePageScope {
    CodePageScope() { pathtext::CodePage() = 932; }
    ~CodePageScope() { pathtext::CodePage() = CP_ACP; }
  } japanese;
  ASSERT_TRUE(IsDBCSLeadByteEx(932, 0x95));
  const std::string table = "\x95\x5C";  // a letter whose second byte is a backslash
  const std::string po = "\x83\x7C";     // one whose second byte is a vertical bar
  std::string path = "C:\\" + table + "\\" + po + table;
  EXPECT_EQ(FileSystemUtility::FileNamePart(path), po + table);
  EXPECT_EQ(FileSystemUtility::FolderPart(path, true), "C:\\" + table + "\\");
  EXPECT_EQ(FileSystemUtility::FolderPart("C:\\x\\" + table, true), "C:\\x\\");
  EXPECT_EQ(FileSystemUtility::JoinPath("C:\\" + table, "y"), "C:\\" + table + "\\y");
  EXPECT_EQ(FileSystemUtility::BaseName("C:\\" + table + ".cvp"), table);
  EXPECT_FALSE(Fs().ContainsFileNameCharacter(table + po));
  EXPECT_TRUE(Fs().ContainsFileNameCharacter(table + "|"));
  EXPECT_EQ(Fs().ValidatePath(path), 0);
  EXPECT_EQ(Fs().ValidatePath("C:\\" + po + "|"), 2);
  EXPECT_EQ(Fs().ValidatePath("C:\\" + table + "\\\\x"), 3);
  EXPECT_EQ(Fs().FolderPathProblem(path), 0u);
}

}  // namespace
