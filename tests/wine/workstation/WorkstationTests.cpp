// The workstation's rules that need no window: how it reads its command
// line, how it registers itself, how two texts are set side by side, how the file list orders and
// filters its rows, and how the audit log is narrowed.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "AuditDialog.h"
#include "FileRows.h"
#include "PromptDialogs.h"
#include "SideBySide.h"
#include "Workstation.h"

namespace {

TEST(WorkstationCommandLine, TheLocatorIsAllThatFollowsTheProgram) {
  struct Case {
    const char* line;
    const char* locator;
  };
  const Case cases[] = {
      {"\"c:\\progra~1\\corvid\\Corvid.Exe\"", ""},
      {"\"c:\\progra~1\\corvid\\Corvid.Exe\" C:\\Work\\Demo Project.cvp",
       "C:\\Work\\Demo Project.cvp"},
      {"\"c:\\program files\\corvid\\Corvid.Exe\" [Main Server]  My Project ",
       "[Main Server]  My Project "},
      {"c:\\corvid\\Corvid.Exe C:\\Work\\Demo.cvp", "C:\\Work\\Demo.cvp"},
      {"Corvid.Exe", ""},
      {"\"unterminated", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LocatorFromCommandLine(c.line), c.locator) << c.line;
  EXPECT_EQ(LocatorFromCommandLine(nullptr), "");
}

TEST(WorkstationRegistration, SwitchesInPlaceOfALocator) {
  struct Case {
    const char* rest;
    RegistrationAction action;
    bool quiet;
    const char* unknown;
  };
  const Case cases[] = {
      {"/register", RegistrationAction::Register, false, ""},
      {"/REGISTER /quiet", RegistrationAction::Register, true, ""},
      {"-unregister", RegistrationAction::Unregister, false, ""},
      {"/unregister /Quiet", RegistrationAction::Unregister, true, ""},
      {"/register /force", RegistrationAction::Register, false, "/force"},
      // A project locator, even one with a switch's word in it, starts the workstation.
      {"C:\\Work\\Demo.cvp", RegistrationAction::None, false, ""},
      {"[Main Server] /register", RegistrationAction::None, false, ""},
      {"/quiet", RegistrationAction::None, false, ""},
      {"", RegistrationAction::None, false, ""},
  };
  for (const Case& c : cases) {
    WorkstationSwitches s = SwitchesFromCommandLine(c.rest);
    EXPECT_EQ(s.action, c.action) << c.rest;
    EXPECT_EQ(s.quiet, c.quiet) << c.rest;
    EXPECT_EQ(s.unknown, c.unknown) << c.rest;
  }
}

std::string RegisteredPath(REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tallowin\\Corvid Workstation\\2.1", 0,
                    KEY_READ | view, &key) != ERROR_SUCCESS)
    return "(no key)";
  char value[MAX_PATH] = {};
  DWORD size = sizeof value;
  LONG rc = RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? std::string(value) : "(no value)";
}

TEST(WorkstationRegistration, WritesAndRemovesThePathInBothViews) {
  ASSERT_EQ(WriteWorkstationPath("C:\\Program Files\\Corvid\\"), ERROR_SUCCESS);
  EXPECT_EQ(RegisteredPath(KEY_WOW64_32KEY), "C:\\Program Files\\Corvid\\");
  EXPECT_EQ(RegisteredPath(KEY_WOW64_64KEY), "C:\\Program Files\\Corvid\\");
  EXPECT_EQ(RemoveWorkstationPath(), ERROR_SUCCESS);
  EXPECT_EQ(RegisteredPath(KEY_WOW64_32KEY), "(no value)");
  EXPECT_EQ(RegisteredPath(KEY_WOW64_64KEY), "(no value)");
  // Not registered: unregistering again is done, not an error.
  EXPECT_EQ(RemoveWorkstationPath(), ERROR_SUCCESS);
}

TEST(WorkstationRegistration, SaysWhatHappenedAndWhatAUserWithoutTheRightDoes) {
  EXPECT_EQ(RegistrationMessage(RegistrationAction::Register, ERROR_SUCCESS, "C:\\Corvid\\"),
            "Corvid Workstation is registered: HKEY_LOCAL_MACHINE\\SOFTWARE\\Tallowin\\Corvid "
            "Workstation\\2.1, value \"Path\" is C:\\Corvid\\.");
  EXPECT_EQ(RegistrationMessage(RegistrationAction::Register, ERROR_ACCESS_DENIED, "C:\\Corvid\\"),
            "Corvid Workstation could not be registered: changing "
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tallowin\\Corvid Workstation\\2.1, value \"Path\" needs "
            "an administrator's rights. Run \"Corvid.Exe /register\" from a command prompt "
            "started with \"Run as administrator\".");
  EXPECT_NE(RegistrationMessage(RegistrationAction::Unregister, ERROR_ACCESS_DENIED, "")
                .find("could not be unregistered"),
            std::string::npos);
  EXPECT_NE(
      RegistrationMessage(RegistrationAction::Register, ERROR_OUTOFMEMORY, "").find("(error 14)"),
      std::string::npos);
}

std::string Marks(const std::vector<DiffRow>& rows) {
  std::string marks;
  for (const DiffRow& row : rows)
    marks += row.mark;
  return marks;
}

TEST(SideBySideDiff, KeptLinesShareARowAndChangedRunsArePaired) {
  struct Case {
    const char* before;
    const char* after;
    const char* marks;
  };
  const Case cases[] = {
      {"a\nb\nc\n", "a\nb\nc\n", "   "},
      {"a\nb\nc\n", "a\nX\nc\n", " ~ "},
      {"a\nc\n", "a\nb\nc\n", " + "},
      {"a\nb\nc\n", "a\nc\n", " - "},
      {"a\nb\nc\n", "a\nX\nY\nc\n", " ~+ "},
      {"", "x\ny\n", "++"},
      {"x\ny\n", "", "--"},
      {"", "", ""},
      {"a\nb", "a\nb\n", " ~"},  // the last line gained its line end
  };
  for (const auto& c : cases)
    EXPECT_EQ(Marks(SideBySide(c.before, c.after)), c.marks) << c.before << "|" << c.after;

  std::vector<DiffRow> rows = SideBySide("one\ntwo\nthree\n", "one\n2\nthree\nfour\n");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].leftNumber, 2);
  EXPECT_EQ(rows[1].left, "two");
  EXPECT_EQ(rows[1].rightNumber, 2);
  EXPECT_EQ(rows[1].right, "2");
  EXPECT_EQ(rows[3].leftNumber, 0);
  EXPECT_EQ(rows[3].right, "four");
  EXPECT_EQ(rows[3].rightNumber, 4);
  EXPECT_EQ(ChangedRowCount(rows), 2u);
}

FileRow Row(const char* name, int rev, FileState state, const char* holder, std::int64_t since,
            std::int64_t time) {
  FileRow row;
  row.name = name;
  row.revision = rev;
  row.state = state;
  row.lockHolder = holder;
  row.lockSince = since;
  row.lastTime = time;
  return row;
}

std::string Order(std::vector<FileRow> rows, int column, bool ascending) {
  std::sort(rows.begin(), rows.end(), [&](const FileRow& a, const FileRow& b) {
    return FileRowLess(a, b, column, ascending);
  });
  std::string names;
  for (const FileRow& row : rows)
    names += row.name;
  return names;
}

TEST(FileList, SortsByEveryColumnAndFilters) {
  std::vector<FileRow> rows = {
      Row("b", 3, FileState::Unchanged, "", 0, 300),
      Row("a", 1, FileState::Changed, "Zed", 100, 100),
      Row("c", 0, FileState::NotInProject, "", 0, 0),
      Row("D", 2, FileState::Missing, "ann", 50, 200),
  };
  EXPECT_EQ(Order(rows, kColName, true), "abcD");
  EXPECT_EQ(Order(rows, kColName, false), "Dcba");
  EXPECT_EQ(Order(rows, kColRevision, true), "caDb");
  rows[2].revision = 2;
  EXPECT_EQ(Order(rows, kColRevision, true), "acDb");  // ties by name
  rows[2].revision = 0;
  EXPECT_EQ(Order(rows, kColState, true), "baDc");
  EXPECT_EQ(Order(rows, kColLockHolder, true), "bcDa");
  EXPECT_EQ(Order(rows, kColLockAge, true), "Dabc");  // held longest first
  EXPECT_EQ(Order(rows, kColLastTime, false), "bDac");

  std::string changed, locked;
  for (const FileRow& row : rows) {
    if (FileRowPasses(row, FileFilter::Changed))
      changed += row.name;
    if (FileRowPasses(row, FileFilter::Locked))
      locked += row.name;
    EXPECT_TRUE(FileRowPasses(row, FileFilter::All));
  }
  EXPECT_EQ(changed, "acD");
  EXPECT_EQ(locked, "aD");

  EXPECT_EQ(FileRowText(rows[1], kColLockAge, 100 + 3 * 3600), "3 h");
  EXPECT_EQ(FileRowText(rows[0], kColLockAge, 1000), "");
  EXPECT_EQ(FileRowText(rows[2], kColRevision, 0), "");
  EXPECT_EQ(FileRowText(rows[2], kColState, 0), "not in the project");
}

TEST(FileList, AgesAreRoundedDown) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  const Case cases[] = {{0, "0 s"},
                        {59, "59 s"},
                        {60, "1 min"},
                        {3599, "59 min"},
                        {3600, "1 h"},
                        {2 * 86400 - 1, "47 h"},
                        {2 * 86400, "2 days"},
                        {-5, "0 s"}};
  for (const auto& c : cases)
    EXPECT_EQ(AgeText(1000, 1000 + c.seconds), c.text) << c.seconds;
}

TEST(WorkstationPrompts, DatesAreReadInLocalTime) {
  ScmDateTime utc;
  ASSERT_TRUE(ParseLocalDate("2027-01-02 17:00", utc));
  std::tm local{};
  local.tm_year = 127, local.tm_mon = 0, local.tm_mday = 2, local.tm_hour = 17, local.tm_isdst = -1;
  EXPECT_EQ(utc.ToUnixTime(), static_cast<std::int64_t>(std::mktime(&local)));
  EXPECT_TRUE(ParseLocalDate("2027-01-02", utc));
  EXPECT_TRUE(ParseLocalDate("2027-01-02 17:00:30", utc));
  for (const char* bad : {"", "yesterday", "2027-13-01", "2027-02-30", "2027-01-02 25:00",
                          "2027-01-02 17", "2027-01-02 17:00 x"})
    EXPECT_FALSE(ParseLocalDate(bad, utc)) << bad;
}

TEST(AuditLog, TheFilterLooksInEveryTextWithoutRegardToCase) {
  ScmAuditEntry entry;
  entry.user = "Admin";
  entry.action = "break lock";
  entry.entity = "Unit1.pas";
  entry.detail = "Bob is away";
  for (const char* hit : {"", "admin", "BREAK", "unit1", "away"})
    EXPECT_TRUE(AuditEntryMatches(entry, hit)) << hit;
  EXPECT_FALSE(AuditEntryMatches(entry, "check in"));
}

}  // namespace
