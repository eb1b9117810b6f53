// The check of a project rebuilds every revision, not only each file's tip:
// bytes damaged in an older, delta-stored revision are found and named,
// whether the revision's record lies in the vault's pack or in the project
// file itself.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include "TestSupport.h"
#include "store/TestHooks.h"
#include "store/Verify.h"

using namespace dadtest;

namespace {

struct InlineLimit {
  explicit InlineLimit(long long bytes) { dadorer::testing::SetInlinePayloadLimit(bytes); }
  ~InlineLimit() { dadorer::testing::SetInlinePayloadLimit(-1); }
};

std::string Version(int r) {
  std::string t;
  for (int i = 0; i < 400; ++i)
    t += "line " + std::to_string(i) + (i == r * 10 ? " edited\n" : "\n");
  return t;
}

// The pack file that holds a file's stored records.
std::string PackOf(const std::string& vault, long long fileId, long long gen) {
  char name[64];
  std::snprintf(name, sizeof name, "f%08llx-%lld.rev", static_cast<unsigned long long>(fileId),
                gen);
  return vault + name;
}

// Changes one byte of a revision's payload in the project file (the test's way
// around the library).
void FlipPayloadByte(const std::string& project, int number, long long at) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(project.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "SELECT payload FROM revisions WHERE number = ?", -1, &st, nullptr),
      SQLITE_OK);
  sqlite3_bind_int(st, 1, number);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  std::string bytes(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                    static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
  sqlite3_finalize(st);
  ASSERT_LT(static_cast<std::size_t>(at), bytes.size());
  bytes[static_cast<std::size_t>(at)] ^= 0x01;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "UPDATE revisions SET payload = ? WHERE number = ?", -1, &st, nullptr),
      SQLITE_OK);
  sqlite3_bind_blob(st, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(st, 2, number);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

struct Place {
  const char* name;
  bool inPack;
};

class VerifyHistoryTest : public ProjectFixture, public ::testing::WithParamInterface<Place> {};

TEST_P(VerifyHistoryTest, DamageInAnOlderDeltaIsNamed) {
  const bool inPack = GetParam().inPack;
  InlineLimit limit(inPack ? 0 : -1);
  {
    auto d = Create();
    d->SetUseCompression(&notify_, nullptr, 0);
    ScmFile* f = AddText(*d, "Old.pas", Version(1));
    for (int r = 2; r <= 4; ++r) {
      WriteFile(work_ + "Old.pas", Version(r));
      ASSERT_EQ(
          f->CheckInFile(&notify_, nullptr, 2, 0, 0, 0, 0, 0, "", "", "", 0, ScmDateTime::Unset()),
          1);
    }
  }
  const std::string rev2 = "FROM revisions WHERE number = 2";
  ASSERT_EQ(QueryInt(projectPath_, "SELECT base_id IS NOT NULL " + rev2), 1) << "a delta";
  ASSERT_EQ(QueryInt(projectPath_, "SELECT payload IS NULL " + rev2), inPack ? 1 : 0);
  ASSERT_TRUE(dadorer::VerifyProject(projectPath_).ok);

  // One byte of revision 2's stored delta changed, in the middle of its record.
  const long long length = QueryInt(projectPath_, "SELECT stored_length " + rev2);
  ASSERT_GT(length, 2);
  if (inPack) {
    const long long offset = QueryInt(projectPath_, "SELECT pack_offset " + rev2);
    const std::string pack = PackOf(projectPath_.substr(0, projectPath_.size() - 4) + ".VLT" + kSep,
                                    QueryInt(projectPath_, "SELECT file_id " + rev2),
                                    QueryInt(projectPath_,
                                             "SELECT f.pack_gen FROM files f JOIN revisions r ON "
                                             "r.file_id = f.id WHERE r.number = 2"));
    std::fstream io(pack, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(io.good()) << pack;
    io.seekg(offset + length / 2);
    char c = 0;
    io.get(c);
    io.seekp(offset + length / 2);
    io.put(static_cast<char>(c ^ 0x01));
    ASSERT_TRUE(io.good());
  } else {
    FlipPayloadByte(projectPath_, 2, length / 2);
  }

  dadorer::VerifyReport report = dadorer::VerifyProject(projectPath_);
  EXPECT_FALSE(report.ok);
  EXPECT_FALSE(report.problems.empty());
  bool named = false;
  for (const std::string& p : report.problems)
    named = named ||
            (p.find("Old.pas") != std::string::npos && p.find("revision 2:") != std::string::npos);
  std::string all;
  for (const std::string& p : report.problems)
    all += "\n  " + p;
  EXPECT_TRUE(named) << "the damaged revision is not named:" << all;
  // The newer revisions are whole and still read back.
  auto d = Open();
  ScmFile* f = d->RootSubproject(&notify_)->FindFile(work_ + "Old.pas", 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->RevisionContent(4), Version(4));
  EXPECT_EQ(f->RevisionContent(3), Version(3));
}

INSTANTIATE_TEST_SUITE_P(Places, VerifyHistoryTest,
                         ::testing::Values(Place{"InThePack", true},
                                           Place{"InTheProjectFile", false}),
                         [](const ::testing::TestParamInfo<Place>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
