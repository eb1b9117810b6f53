// The path checks and the folder check that asks before it creates: each
// kind of bad path gets its message and leaves nothing on disk; good paths,
// network paths and names in the code page's own letters are made as typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SupportFixture.h"
#include "SupportTestIds.h"
#include "TestSupport.h"
#include "UiDriver.h"
#include "support/FileSystemUtility.h"

namespace {

// Drives the folder-path rules of FileSystemUtility against real temporary trees. ValidatePath is
// called directly and answers with a number; EnsureDirectory mostly goes through the Ensure
// helper, which tells a ui::Driver how to answer the boxes and then compares the text that was
// shown. The creation tests read the disk back, so a right answer with a wrong side effect still
// fails. The current folder is shared by the whole process, so tests that could disturb it compare
// it afterwards.
FileSystemUtility& Fs() {
  return TheFileSystemUtility();
}

// Compared letter for letter with the box text, so the trailing blank counts. Colon and backslash
// are not listed: a misplaced one gives "Invalid path." instead.
const std::string kForbidden =
    "Directory path can not contain any of these characters:  / * ? \" < > | ";

class PathChecksTest : public ::testing::Test {
 protected:
  void SetUp() override { suptest::UseTestResources(); }
  suptest::KeepCurrentFolder m_keep;
};

// The result is a code: 0 for a good form, 1 for a missing drive, 2 for a forbidden character, 3
// for a misplaced colon or backslash. Characters are judged before the drive, so a?b on a missing
// drive gives 2, not 1. Empty and relative paths give 0, so 0 does not mean a full path.
TEST_F(PathChecksTest, ValidatePathFollowsItsRulesInOrder) {
  char missing = suptest::MissingDrive();
  ASSERT_NE(missing, 0);
  struct Case {
    std::string path;
    int expected;
  };
  const std::vector<Case> cases = {
      {"C:\\Work", 0},
      {"c:\\work\\sub\\", 0},
      {std::string(1, missing) + ":\\Work", 1},
      {"C:", 3},  // a bare drive
      {"C:\\a:b", 3},
      {"Work:\\x", 3},
      {"Work\\Sub", 0},  // relative: its form is fine
      {"", 0},
      {"\\\\server\\share\\dir", 0},
      {"\\\\server\\share\\folder\\", 0},
      {"\\\\\\server\\share", 3},
      {"a\\\\b", 3},
      {"C:\\a\\\\b", 3},
      {"\\\\", 3},
      {"\\\\server\\\\share", 3},
      {"C:\\a*b", 2},
      {std::string(1, missing) + ":\\a?b", 2},  // before any drive probe
      {"C:/Work", 2},
      {"C:\\Work/Sub\\x", 2},
      {"//server/share", 2},
      {"C:\\a\"b", 2},
      {"C:\\a<b", 2},
      {"C:\\a>b", 2},
      {"C:\\a|b", 2},
  };
  for (const Case& c : cases) {
    std::string before = suptest::CurrentDirectory();
    EXPECT_EQ(Fs().ValidatePath(c.path), c.expected) << c.path;
    EXPECT_EQ(suptest::CurrentDirectory(), before) << "current folder moved by " << c.path;
  }
}

TEST_F(PathChecksTest, ValidatePathKeepsTheCurrentFolderOnAnotherDrive) {
  suptest::TempTree tree("validate");
  // The tree lies on one drive, so at least one of the two paths below is on another, where a
  // probe could leave the current folder changed.
  ASSERT_TRUE(SetCurrentDirectoryA(tree.Root().c_str()));
  EXPECT_EQ(Fs().ValidatePath("Z:\\tmp"), 0);
  EXPECT_EQ(Fs().ValidatePath("C:\\windows"), 0);
  EXPECT_EQ(suptest::CurrentDirectory(), tree.Root());
}

TEST_F(PathChecksTest, DriveIsUsable) {
  char missing = suptest::MissingDrive();
  struct Case {
    std::string text;
    bool usable;
  };
  // A bare letter and a full path both serve, in either case. The bracket follows Z directly in
  // ASCII, so it catches a range check that is off by one.
  const std::vector<Case> cases = {
      {"", false},  {"C", true},   {"c:\\x", true}, {"z", true}, {std::string(1, missing), false},
      {"1", false}, {"\\", false}, {"[", false}};
  for (const Case& c : cases) {
    suptest::KeepCurrentFolder keep;
    EXPECT_EQ(Fs().DriveIsUsable(c.text), c.usable) << c.text;
  }
}

TEST_F(PathChecksTest, FileNameCharacters) {
  for (const char* name : {"a:b", "a\\b", "a/b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"})
    EXPECT_TRUE(Fs().ContainsFileNameCharacter(name)) << name;
  // The byte EB is negative where char is signed, and must still pass as a letter.
  for (const char* name : {"Project.cvp", "my project", "a.b.c", "", "T\xEBst"})
    EXPECT_FALSE(Fs().ContainsFileNameCharacter(name)) << name;
}

// Runs EnsureDirectory with asking allowed; `message` is the warning box
// expected (empty: none), `question` whether the prompt comes (answered
// with `answer`).
bool Ensure(const std::string& path, const std::string& message, bool question = false,
            int answer = IDYES) {
  // Expectations must stand before EnsureDirectory is called, because its boxes are answered while
  // that call is still running. The warning is registered ahead of the question although a failed
  // creation shows it afterwards, so registration order is not the order of appearance.
  ui::Driver driver;
  std::string shown;
  if (!message.empty())
    driver.Expect(
        ui::Match::Box().WithCaption(dlgtest::kAppTitle).WithIcon(ui::BoxIcon::Exclamation),
        [&](ui::Window& box) {
          shown = box.MessageText();
          box.Answer(IDOK);
        });
  if (question)
    driver.Expect(ui::Match::Box("Folder missing. Create it?").WithIcon(ui::BoxIcon::Question),
                  [&](ui::Window& box) { box.Answer(answer); });
  bool result = Fs().EnsureDirectory(path, true, IDS_TEST_PROMPT);
  driver.Verify();
  EXPECT_EQ(shown, message) << path;
  return result;
}

TEST_F(PathChecksTest, BadFolderPathsAreRefusedWithAMessageAndMakeNothing) {
  suptest::TempTree tree("refused");
  const std::string root = tree.Root();
  char missing = suptest::MissingDrive();
  ASSERT_NE(missing, 0);
  ASSERT_TRUE(SetCurrentDirectoryA(root.c_str()));  // where a relative path would land
  const std::string notFull =
      "Enter a full path: a drive and folder (C:\\Work) or a network folder "
      "(\\\\server\\share\\folder).";
  // Only the part at fault is quoted, as typed: for a path ending in \dot.\below the message names
  // "dot.".
  auto endsBadly = [](const std::string& name) {
    return "A folder name cannot end with a dot or a blank: \"" + name + "\".";
  };
  auto device = [](const std::string& name) {
    return "\"" + name + "\" is a name that Windows keeps for a device; it cannot name a folder.";
  };
  const std::string tooLong = "Directory path is too long. Maximum length is 247 characters.";
  auto ofLength = [&](size_t n) {
    std::string p = root + "\\";
    // Pads with d and puts a backslash where the index leaves 49 when divided by 50 (99, 149,
    // 199), so each padded name stays short and only the total length is at fault.
    while (p.size() < n)
      p += p.size() % 50 == 49 ? '\\' : 'd';
    if (p.back() == '\\')
      p.back() = 'e';
    return p;
  };
  struct Case {
    std::string path;
    std::string message;
  };
  // The messages show the order of the checks. "C:" is no full path either, yet it gets "Invalid
  // path.", so form is judged before fullness. "Work\Sub" has a good form, for which ValidatePath
  // gives 0, and fails only the full-path rule. The last row is too long even without its
  // backslash, at 259 characters.
  const std::vector<Case> cases = {
      {"", ""},  // false, no message: the caller names the field
      {"Work\\Sub", notFull},
      {"Work", notFull},
      {"\\Work", notFull},
      {std::string(1, missing) + ":\\Work", "Invalid drive ID."},
      {"C:", "Invalid path."},
      {root + "\\a:b", "Invalid path."},
      {root + "\\a\\\\b", "Invalid path."},
      {"\\\\\\server\\share", "Invalid path."},
      {root + "/new", kForbidden},
      {root + "\\new/mixed\\x", kForbidden},
      {root + "\\a*b", kForbidden},
      {root + "\\a?b", kForbidden},
      {root + "\\a<b>", kForbidden},
      {root + "\\a|b", kForbidden},
      {root + "\\a\"b", kForbidden},
      {root + "\\tab\there", "Directory path can not contain control characters."},
      {root + "\\dot.", endsBadly("dot.")},
      {root + "\\dot.\\below", endsBadly("dot.")},
      {root + "\\blank ", endsBadly("blank ")},
      {root + "\\blank \\", endsBadly("blank ")},
      {root + "\\x\\..\\y", endsBadly("..")},
      {root + "\\CON", device("CON")},
      {root + "\\con.txt", device("con.txt")},
      {root + "\\NUL\\below", device("NUL")},
      {root + "\\Aux", device("Aux")},
      {root + "\\COM1", device("COM1")},
      {root + "\\com1.log", device("com1.log")},
      {root + "\\LPT1", device("LPT1")},
      {root + "\\lpt1.dat", device("lpt1.dat")},
      {root + "\\CON .txt", device("CON .txt")},
      {ofLength(248), tooLong},
      {ofLength(259), tooLong},
      {ofLength(260), tooLong},
      {ofLength(261), tooLong},
      {ofLength(259) + "\\", tooLong},
  };
  for (const Case& c : cases) {
    // No question is expected: a bad path must be refused before the user is asked about creating
    // it.
    EXPECT_FALSE(Ensure(c.path, c.message)) << c.path;
    EXPECT_TRUE(tree.Everything().empty()) << "made something for " << c.path;
  }
  EXPECT_EQ(Fs().ValidatePath(ofLength(261)), 0);  // the form itself is fine
}

TEST_F(PathChecksTest, GoodFolderPathsAreMadeAsTyped) {
  suptest::TempTree tree("made");
  const std::string root = tree.Root();
  // The longest that is taken: 247 characters, with or without a backslash.
  std::string longest = root + "\\";
  while (longest.size() < 247)
    longest += longest.size() % 40 == 39 ? '\\' : 'L';
  ASSERT_EQ(longest.size(), 247u);
  ASSERT_NE(longest.back(), '\\');
  // With its backslash the path has 248 characters, a length refused above when it ends in a
  // letter; the trailing backslash is not counted.
  EXPECT_TRUE(Ensure(longest + "\\", "", true));
  EXPECT_TRUE(Fs().DirectoryExists(longest));

  // Letters of the code page beyond ASCII keep their form.
  const std::wstring wide = L"T\u00EBst \u00DCn\u00EFc\u00F8d\u00E9";
  char ansi[64] = {};
  BOOL lossy = FALSE;
  ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi, sizeof ansi, nullptr, &lossy),
            0);
  ASSERT_FALSE(lossy) << "code page " << GetACP();
  std::string accented = root + "\\" + ansi + "\\Sub";
  EXPECT_TRUE(Ensure(accented, "", true));
  WIN32_FIND_DATAW found;
  std::wstring wideRoot(root.begin(), root.end());
  // Reading the name back through the wide call shows the letters really stored. An ANSI check
  // alone converts the same bytes the same way twice and could hide a wrong conversion.
  HANDLE find = FindFirstFileW((wideRoot + L"\\T*").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(found.cFileName), wide);
  FindClose(find);
  EXPECT_TRUE(Fs().DirectoryExists(accented));

  // Leading blanks and inner dots are names the system keeps.
  EXPECT_TRUE(Ensure(root + "\\ lead\\v1.2\\x", "", true));
  EXPECT_TRUE(Fs().DirectoryExists(root + "\\ lead\\v1.2\\x"));
}

TEST_F(PathChecksTest, EnsureDirectoryAsksOnlyForAMissingFolder) {
  suptest::TempTree tree("ensure");
  const std::string root = tree.Root();
  // Existing: true without a question (asking allowed or not).
  EXPECT_TRUE(Ensure(root, ""));
  EXPECT_TRUE(Fs().EnsureDirectory(root + "\\", false, IDS_TEST_PROMPT));
  // Missing, asking not allowed: false, no question, nothing made.
  EXPECT_FALSE(Fs().EnsureDirectory(root + "\\new", false, IDS_TEST_PROMPT));
  // Missing, the user says No: false, nothing made.
  EXPECT_FALSE(Ensure(root + "\\new\\deeper", "", true, IDNO));
  EXPECT_TRUE(tree.Everything().empty());
  // Yes: the whole tree below an existing folder.
  tree.Folder("A");
  EXPECT_TRUE(Ensure(root + "\\A\\B\\C", "", true));
  EXPECT_EQ(tree.Everything(), (std::vector<std::string>{"A", "A\\B", "A\\B\\C"}));
}

TEST_F(PathChecksTest, AFailedCreationShowsTheSystemsReason) {
  suptest::TempTree tree("fails");
  tree.File("plain.txt");
  std::string path = tree.Path("plain.txt\\sub");
  // Called directly first to learn the error code. Ensure then meets the same failure, and the
  // expected text follows from this code in whatever language the system uses.
  DWORD error = Fs().CreateDirectoryTree(path);
  ASSERT_NE(error, 0u);
  char* text = nullptr;
  // The call allocates the buffer and stores its address in text, hence the cast. It is copied
  // into reason before LocalFree releases it; on failure text stays null and the empty reason
  // stops the test.
  FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = text ? text : "";
  LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
    reason.pop_back();
  ASSERT_FALSE(reason.empty());
  EXPECT_FALSE(Ensure(path, "Failed to create directory.  " + reason, true));
  EXPECT_EQ(tree.Everything(), (std::vector<std::string>{"plain.txt"}));
}

// The result is 0 or a system error code. Folders that exist along the way are no error, as A\B
// shows when D is made, but an existing last folder gives ERROR_ALREADY_EXISTS.
TEST_F(PathChecksTest, CreateDirectoryTreeResults) {
  suptest::TempTree tree("create");
  tree.Folder("A");
  EXPECT_EQ(Fs().CreateDirectoryTree(tree.Path("A\\B\\C")), 0u);
  EXPECT_TRUE(Fs().DirectoryExists(tree.Path("A\\B\\C")));
  EXPECT_EQ(Fs().CreateDirectoryTree(tree.Path("A\\B\\C\\")),
            static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Fs().CreateDirectoryTree(tree.Path("A\\B\\D")), 0u);
}

TEST_F(PathChecksTest, NetworkFoldersAreMadeOnTheShare) {
  std::string links = suptest::HostLinkTree();
  ASSERT_FALSE(links.empty()) << "the host-side fixture (make-links.sh) did not run";
  const std::string share = "\\\\CORVIDSRV\\SHARE";
  ASSERT_TRUE(Fs().DirectoryExists(share + "\\")) << "the share is not mapped";
  std::string folder = share + "\\net " + std::to_string(GetCurrentProcessId()) + "\\deeper\\";
  EXPECT_EQ(Fs().ValidatePath(folder), 0);
  EXPECT_TRUE(Ensure(folder, "", true));
  std::string onHost = links + "\\share\\net " + std::to_string(GetCurrentProcessId()) + "\\deeper";
  EXPECT_TRUE(Fs().DirectoryExists(onHost));
  EXPECT_TRUE(Ensure(folder, ""));  // there now: no question
  // This folder lies outside any TempTree, so it is removed by hand. A failed EXPECT above does
  // not leave the test, so this line is still reached.
  suptest::RemoveTreeNoFollow(links + "\\share\\net " + std::to_string(GetCurrentProcessId()));
}

}  // namespace
