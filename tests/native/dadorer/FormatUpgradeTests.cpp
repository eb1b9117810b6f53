// A project file written by the engine of format 2 (tips replayed through
// forward deltas; data/format2, made with the history that Content and
// Binary below describe: Unit1.pas in 60 revisions, the first of them in
// the vault pack, revision 5 labelled; Pic.bmp in 2 revisions, locked by
// admin) opens in this version, is upgraded, reads back every revision and
// takes new ones with the tip stored whole.

#include <filesystem>
#include <set>
#include <string>

#include "TestSupport.h"
#include "store/LocalRepository.h"
#include "store/Verify.h"

using namespace dadtest;

namespace {
std::string Content(int r) {
  std::vector<std::string> lines;
  unsigned x = 12345;
  for (int i = 0; i < 2600; ++i) {
    x = x * 1103515245u + 12345u;
    lines.push_back("procedure P" + std::to_string(i) + "; begin Value := " + std::to_string(x) +
                    "; end;\n");
  }
  for (int k = 2; k <= r; ++k)
    lines[(k * 37) % 2600] = "changed in revision " + std::to_string(k) + "\n";
  std::string s;
  for (auto& l : lines)
    s += l;
  return s;
}
std::string Binary(int r) {
  std::string s(3000, '\0');
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(r) * 7) & 0xff);
  return s;
}
}  // namespace

class FormatUpgradeTest : public ProjectFixture {};

TEST_F(FormatUpgradeTest, ProjectOfFormatTwoIsUpgradedAndKeepsItsHistory) {
  namespace sfs = std::filesystem;
  sfs::path data = sfs::path(__FILE__).parent_path() / "data" / "format2";
  ASSERT_TRUE(sfs::exists(data / "Old.cvp")) << data;
  sfs::copy(data, root_ + "old", sfs::copy_options::recursive);
  const std::string path = root_ + "old" + kSep + "Old.cvp";
  ASSERT_EQ(QueryInt(path, "PRAGMA user_version"), 2);
  {
    ScmDadorer d(&notify_, path);
    d.Login(&notify_, "admin", "secret1");
    ScmFile* unit = d.RootSubproject()->FindFileByName("Unit1.pas");
    ScmFile* pic = d.RootSubproject()->FindFileByName("Pic.bmp");
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(pic, nullptr);
    ASSERT_EQ(unit->RevisionCount(), 60);
    for (int r = 1; r <= 60; ++r)
      ASSERT_EQ(unit->RevisionContent(r), Content(r)) << r;
    EXPECT_EQ(unit->Revisions()[4].label, "release-1");
    EXPECT_EQ(pic->RevisionContent(1), Binary(1));
    EXPECT_EQ(pic->RevisionContent(2), Binary(2));
    EXPECT_EQ(pic->LockHolderName(), "admin");
    // New revisions: the tip whole, the one before a delta against it.
    for (int r = 61; r <= 63; ++r) {
      std::string text = Content(r);
      std::string src = root_ + "src.pas";
      WriteFile(src, text);
      // From a copy: this machine never checked the file out; the user agrees.
      sink_.answer = kScmAnswerYes;
      ASSERT_EQ(unit->CheckInFile(&notify_, nullptr, 2, 0, 0, 0, 0, 0, "after", "", src, 0,
                                  ScmDateTime::Unset()),
                1);
    }
    for (int r = 1; r <= 63; ++r)
      ASSERT_EQ(unit->RevisionContent(r), Content(r)) << r;
  }
  EXPECT_EQ(QueryInt(path, "PRAGMA user_version"), dadorer::kSchemaVersion);
  EXPECT_EQ(QueryInt(path,
                     "SELECT base_id IS NULL FROM revisions r JOIN files f ON f.id = r.file_id "
                     "WHERE f.name = 'Unit1.pas' AND r.number = 63"),
            1);
  EXPECT_EQ(QueryInt(path,
                     "SELECT base_id FROM revisions r JOIN files f ON f.id = r.file_id "
                     "WHERE f.name = 'Unit1.pas' AND r.number = 62"),
            QueryInt(path,
                     "SELECT r.id FROM revisions r JOIN files f ON f.id = r.file_id "
                     "WHERE f.name = 'Unit1.pas' AND r.number = 63"));
  auto report = dadorer::VerifyProject(path);
  EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems[0]);
}

// Long histories: the tip is whole, and an older revision is a bounded
// chain away (every 50th revision stays whole).
TEST_F(FormatUpgradeTest, TipIsWholeAndOlderRevisionsABoundedChainAway) {
  auto d = Create();
  ScmFile* f = AddText(*d, "Long.pas", Content(1));
  {
    ScmChangeSet set(d.get(), &notify_);
    for (int r = 2; r <= 120; ++r) {
      WriteFile(work_ + "Long.pas", Content(r));
      ASSERT_EQ(
          f->CheckInFile(&notify_, nullptr, 2, 0, 0, 0, 0, 0, "", "", "", 0, ScmDateTime::Unset()),
          1);
    }
    set.Commit();
  }
  // Each revision by name, not a count of whole ones: a boundary moved by
  // one still makes three whole revisions.
  auto revision = [&](int r, const char* column) {
    return QueryInt(projectPath_,
                    std::string("SELECT ") + column + " FROM revisions WHERE number = " + std::to_string(r));
  };
  std::set<int> whole;
  for (int r = 1; r <= 120; ++r)
    if (revision(r, "base_id IS NULL") == 1)
      whole.insert(r);
  EXPECT_EQ(whole, (std::set<int>{50, 100, 120})) << "revisions 50, 100 and the tip are whole";
  // Around each boundary the others are deltas against the revision after them.
  for (int r : {1, 48, 49, 51, 52, 98, 99, 101, 118, 119})
    EXPECT_EQ(revision(r, "base_id"), revision(r + 1, "id")) << r;
  for (int r : {1, 49, 50, 51, 99, 119, 120})
    EXPECT_EQ(f->RevisionContent(r), Content(r)) << r;
  auto report = dadorer::VerifyProject(projectPath_);
  EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems[0]);
}
