// The workspace record on its own: what is kept comes back exactly, found
// by its path in any case, across records and folders of every size, and a
// record in an older format is made again rather than read.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"
#include "text/Text.h"
#include "workspace/WorkspaceRecord.h"

namespace ws = dadorer::workspace;
using dadorer::text::kSep;

namespace {

class WorkspaceRecordUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (std::filesystem::temp_directory_path() /
            ("corvid-record-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string() +
           kSep;
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

ws::RecordEntry Entry(int n, std::string hash, std::string base, std::string next) {
  ws::RecordEntry e;
  e.cache.valid = !hash.empty();
  e.cache.st.exists = true;
  e.cache.st.size = 1000u + static_cast<unsigned>(n);
  e.cache.st.mtimeNs = 1'700'000'000'000'000'000LL + n;
  e.cache.st.ctimeNs = 1'700'000'000'000'000'001LL + n;
  e.cache.st.inode = 0xFFFF'FFFF'0000'0000ull + static_cast<unsigned>(n);
  e.cache.recordedNs = 1'700'000'005'000'000'000LL + n;
  e.cache.hash = std::move(hash);
  e.baseNumber = n % 7;
  e.baseHash = std::move(base);
  e.nextNumber = n % 3 ? 0 : n + 1;
  e.nextHash = std::move(next);
  return e;
}

void ExpectSame(const ws::RecordEntry& got, const ws::RecordEntry& want) {
  EXPECT_EQ(got.cache.valid, want.cache.valid);
  EXPECT_EQ(got.cache.hash, want.cache.hash);
  if (want.cache.valid) {
    EXPECT_EQ(got.cache.st.size, want.cache.st.size);
    EXPECT_EQ(got.cache.st.mtimeNs, want.cache.st.mtimeNs);
    EXPECT_EQ(got.cache.st.ctimeNs, want.cache.st.ctimeNs);
    EXPECT_EQ(got.cache.st.inode, want.cache.st.inode);
    EXPECT_EQ(got.cache.recordedNs, want.cache.recordedNs);
  }
  EXPECT_EQ(got.baseNumber, want.baseNumber);
  EXPECT_EQ(got.baseHash, want.baseHash);
  EXPECT_EQ(got.nextNumber, want.nextNumber);
  EXPECT_EQ(got.nextHash, want.nextHash);
}

const std::string kHex = dadorer::text::Sha256Hex("some content");

}  // namespace

TEST_F(WorkspaceRecordUnitTest, KeptEntriesComeBackExactlyInANewRecord) {
  const std::string root = std::string(1, kSep) + "work" + kSep;
  std::string upper = kHex;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string path;
    ws::RecordEntry entry;
  };
  std::vector<Case> cases = {
      {root + "a" + kSep + "Unit1.pas", Entry(1, kHex, kHex, "")},
      // Hashes of other forms than lower-case hex are kept as they are.
      {root + "a" + kSep + "Upper.pas", Entry(2, upper, "not a hash", kHex)},
      // No hash known: only the base is kept.
      {root + "a" + kSep + "NoHash.pas", Entry(3, "", kHex, "")},
      {root + "b" + kSep + "Über.pas", Entry(4, kHex, "", "")},
      {"Bare.pas", Entry(5, kHex, kHex, kHex)},
  };
  // A folder of many files: several share each part of it.
  for (int i = 0; i < 400; ++i)
    cases.push_back({root + "big" + kSep + "F" + std::to_string(i) + ".pas",
                     Entry(10 + i, i % 5 ? kHex : "", kHex, i % 3 ? "" : kHex)});
  {
    ws::WorkspaceRecord record(dir_, "Project.cvp", "Admin");
    for (const Case& c : cases)
      record.Put(c.path, c.entry);
  }
  ws::WorkspaceRecord record(dir_, "project.CVP", "admin");
  EXPECT_FALSE(record.WasRebuilt());
  bool upperCase = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Every other one asked for in another case; each handed out once.
    std::string asked = c.path;
    if ((upperCase = !upperCase))
      for (char& ch : asked)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ws::RecordEntry got;
    ASSERT_TRUE(record.Take(asked, got));
    ExpectSame(got, c.entry);
    EXPECT_FALSE(record.Take(c.path, got));
  }
  ws::RecordEntry got;
  EXPECT_TRUE(
      ws::WorkspaceRecord(dir_, "Project.cvp", "Admin").Take(root + "A" + kSep + "UNIT1.PAS", got));
  EXPECT_FALSE(record.Take(root + "a" + kSep + "Unit2.pas", got));
  EXPECT_FALSE(record.Take(root + "c" + kSep + "Unit1.pas", got));
  // Another user's or project's record knows none of it.
  EXPECT_FALSE(ws::WorkspaceRecord(dir_, "Project.cvp", "other").Take(cases[0].path, got));
  EXPECT_FALSE(ws::WorkspaceRecord(dir_, "Other.cvp", "Admin").Take(cases[0].path, got));
}

TEST_F(WorkspaceRecordUnitTest, AnEntryKeptAgainReplacesItsOldOneAndTheOthersStay) {
  const std::string folder = std::string(1, kSep) + "w" + kSep;
  auto path = [&](int i) { return folder + "F" + std::to_string(i) + ".pas"; };
  {
    ws::WorkspaceRecord record(dir_, "P", "u");
    for (int i = 0; i < 300; ++i)
      record.Put(path(i), Entry(i, kHex, kHex, ""));
  }
  {
    // Taken and kept again, kept twice before a write, and a new one.
    ws::WorkspaceRecord record(dir_, "P", "u");
    ws::RecordEntry e;
    ASSERT_TRUE(record.Take(path(7), e));
    e.baseNumber = 99;
    record.Put(path(7), e);
    record.Put(path(8), Entry(1, "", "", ""));
    record.Put(path(8), Entry(2, kHex, "", kHex));
    record.Put(path(1000), Entry(3, kHex, kHex, kHex));
    // Kept again in the same record: handed out again.
    ASSERT_TRUE(record.Take(path(8), e));
    ExpectSame(e, Entry(2, kHex, "", kHex));
  }
  ws::WorkspaceRecord record(dir_, "P", "u");
  for (int i : {0, 7, 8, 9, 299, 1000}) {
    SCOPED_TRACE(i);
    ws::RecordEntry got;
    ASSERT_TRUE(record.Take(path(i), got));
    ws::RecordEntry want = i == 8      ? Entry(2, kHex, "", kHex)
                           : i == 1000 ? Entry(3, kHex, kHex, kHex)
                                       : Entry(i, kHex, kHex, "");
    if (i == 7)
      want.baseNumber = 99;
    ExpectSame(got, want);
  }
  // A walk in name order, as a list's candidates go, finds every one, across
  // the parts the folder was split into.
  std::vector<int> order;
  for (int i = 0; i < 300; ++i)
    order.push_back(i);
  order.push_back(1000);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return path(a) < path(b); });
  ws::WorkspaceRecord walk(dir_, "P", "u");
  for (int i : order) {
    SCOPED_TRACE(i);
    ws::RecordEntry got;
    ASSERT_TRUE(walk.Take(path(i), got));
    EXPECT_EQ(got.baseNumber, i == 7 ? 99 : i == 8 ? 2 % 7 : i == 1000 ? 3 % 7 : i % 7);
  }
}

// A record reads a folder's rows when that folder is first asked for, with
// the folders below it: what another process kept since in a folder not yet
// read is found, and a folder read (and changed) before is never read over
// when a folder above it is read later.
TEST_F(WorkspaceRecordUnitTest, FoldersAreReadWhenFirstAskedForWithTheFoldersBelowThem) {
  const std::string root = std::string(1, kSep) + "w" + kSep;
  const std::string below = root + "Source" + kSep;
  const std::string deeper = below + "Forms" + kSep;
  const std::string beside = root + "Sourcery" + kSep;  // starts as `below` does
  {
    ws::WorkspaceRecord record(dir_, "P", "u");
    for (const std::string& f : {root, below, deeper, beside})
      record.Put(f + "A.pas", Entry(1, kHex, kHex, ""));
  }
  ws::WorkspaceRecord reader(dir_, "P", "u");
  ws::RecordEntry e;
  ASSERT_TRUE(reader.Take(below + "A.pas", e));
  reader.Put(deeper + "A.pas", Entry(5, kHex, kHex, ""));  // its tree read already
  {
    // Another process keeps entries in folders the reader has or has not read.
    ws::WorkspaceRecord other(dir_, "P", "u");
    for (const std::string& f : {root, below, deeper, beside})
      other.Put(f + "B.pas", Entry(2, kHex, kHex, ""));
  }
  // Not read yet: as the other process left them.
  for (const std::string& f : {root, beside}) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(reader.Take(f + "A.pas", e));
    ExpectSame(e, Entry(1, kHex, kHex, ""));
    ASSERT_TRUE(reader.Take(f + "B.pas", e));
    ExpectSame(e, Entry(2, kHex, kHex, ""));
  }
  // Read before: as the reader had them, taken once.
  EXPECT_FALSE(reader.Take(below + "A.pas", e));
  EXPECT_FALSE(reader.Take(below + "B.pas", e));
  EXPECT_FALSE(reader.Take(deeper + "B.pas", e));
  ASSERT_TRUE(reader.Take(deeper + "A.pas", e));
  ExpectSame(e, Entry(5, kHex, kHex, ""));
}

// Many trees asked for one after another: the rest is read at once, and
// every folder's entries come back, whichever way it was read.
TEST_F(WorkspaceRecordUnitTest, EveryFolderIsFoundWhenManyTreesAreAskedFor) {
  const std::string root = std::string(1, kSep) + "w" + kSep;
  auto folder = [&](int i) { return root + "Unit" + std::to_string(i) + kSep; };
  constexpr int kFolders = 60;
  {
    ws::WorkspaceRecord record(dir_, "P", "u");
    for (int i = 0; i < kFolders; ++i)
      record.Put(folder(i) + "A.pas", Entry(i, kHex, kHex, ""));
  }
  ws::WorkspaceRecord record(dir_, "P", "u");
  for (int i = kFolders - 1; i >= 0; --i) {
    SCOPED_TRACE(i);
    ws::RecordEntry e;
    ASSERT_TRUE(record.Take(folder(i) + "A.pas", e));
    ExpectSame(e, Entry(i, kHex, kHex, ""));
  }
}

TEST_F(WorkspaceRecordUnitTest, ARecordOfAnOlderFormatIsMadeAgain) {
  std::filesystem::create_directories(dir_);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ + "workspace.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                           "INSERT INTO meta VALUES('magic', 'corvid-workspace-5');"
                           "CREATE TABLE files(project, user, path, base_number);"
                           "INSERT INTO files VALUES('p', 'u', '/w/a.pas', 3);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  ws::RecordEntry got;
  {
    ws::WorkspaceRecord record(dir_, "p", "u");
    EXPECT_TRUE(record.WasRebuilt());
    EXPECT_FALSE(record.Take("/w/a.pas", got));
    record.Put("/w/a.pas", Entry(1, kHex, kHex, ""));
  }
  ws::WorkspaceRecord record(dir_, "p", "u");
  EXPECT_FALSE(record.WasRebuilt());
  ASSERT_TRUE(record.Take("/w/a.pas", got));
  ExpectSame(got, Entry(1, kHex, kHex, ""));
}
