// Where stored revisions live (the project file or the vault pack), the
// upgrade of projects written before small revisions moved into the project
// file, and the journal the project file keeps beside it.

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "store/LocalRepository.h"
#include "store/TestHooks.h"
#include "store/Verify.h"

using namespace dadtest;

namespace {

int CheckIn(ScmFile* f, ScmNotify* n, int forceOmega = 0) {
  return f->CheckInFile(n, f->DadorerUser(), 2, 0, 0, forceOmega, 1, 0, "", "", "", 0,
                        ScmDateTime::Unset());
}

std::string Binary(std::uint32_t seed, std::size_t size) {
  std::string b(size, '\0');  // a NUL byte: binary, stored whole
  for (std::size_t i = 1; i < b.size(); ++i)
    b[i] = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return b;
}

std::uintmax_t VaultBytes(const std::string& vault) {
  std::uintmax_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(vault))
    n += e.file_size();
  return n;
}

struct InlineLimit {
  explicit InlineLimit(long long bytes) { dadorer::testing::SetInlinePayloadLimit(bytes); }
  ~InlineLimit() { dadorer::testing::SetInlinePayloadLimit(-1); }
};

}  // namespace

class StoreLayoutTest : public ProjectFixture {
 protected:
  // A text history with a version limit (so revisions are dropped and
  // re-stored), a forced whole copy, and large binary revisions.
  std::vector<std::string> MakeHistory(ScmDadorer& d, ScmFile*& text, ScmFile*& pic) {
    std::string t;
    for (int i = 0; i < 300; ++i)
      t += "line " + std::to_string(i) + "\n";
    text = AddText(d, "u.pas", t);
    std::vector<std::string> versions{t};
    for (int r = 2; r <= 12; ++r) {
      t.insert(t.find("line " + std::to_string(r * 7)), "edit " + std::to_string(r) + "\n");
      WriteFile(work_ + "u.pas", t);
      EXPECT_EQ(CheckIn(text, &notify_, r == 6), 1);
      versions.push_back(t);
    }
    WriteFile(work_ + "p.bmp", Binary(1, 30000));
    pic = d.AddFile(&notify_, nullptr, nullptr, "p.bmp", 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
    WriteFile(work_ + "p.bmp", Binary(2, 30000));
    EXPECT_EQ(CheckIn(pic, &notify_), 1);
    return versions;
  }
};

// Every revision reads back whatever the split between the project file and
// the pack, also after old revisions are dropped and their successors stored
// again.
TEST_F(StoreLayoutTest, RevisionsReadBackWhereverTheyAreStored) {
  struct Case {
    const char* name;
    long long limit;
    bool vaultUsed;
  } cases[] = {
      {"all in the pack", 0, true},
      {"only tiny ones inline", 64, true},
      {"default split", -1, true},  // the large binaries still go to the pack
      {"all inline", 1 << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    InlineLimit limit(c.limit);
    auto d = Create();
    d->SetMaxASCIIDepth(5);
    ScmFile *text = nullptr, *pic = nullptr;
    auto versions = MakeHistory(*d, text, pic);
    auto again = Open();
    ScmFile* t = again->RootSubproject()->FindFileByName("u.pas");
    ASSERT_NE(t, nullptr);
    auto revs = t->Revisions();
    ASSERT_EQ(revs.size(), 5u);
    for (auto& r : revs)
      EXPECT_EQ(t->RevisionContent(r.number), versions[r.number - 1]) << r.number;
    EXPECT_EQ(again->RootSubproject()->FindFileByName("p.bmp")->RevisionContent(2),
              Binary(2, 30000));
    EXPECT_EQ(VaultBytes(d->VaultPath()) > 0, c.vaultUsed);
    auto report = dadorer::VerifyProject(projectPath_);
    EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems[0]);
  }
}

TEST_F(StoreLayoutTest, ProjectOfTheFirstFormatIsUpgradedAndKeepsItsHistory) {
  std::vector<std::string> versions;
  {
    // The first format kept every stored revision in the pack.
    InlineLimit limit(0);
    auto d = Create();
    ScmFile *text = nullptr, *pic = nullptr;
    versions = MakeHistory(*d, text, pic);
  }
  ExecSql(projectPath_, "ALTER TABLE revisions DROP COLUMN payload; PRAGMA user_version = 1;");
  ASSERT_EQ(QueryInt(projectPath_, "PRAGMA user_version"), 1);
  {
    auto d = Open();
    d->Login(&notify_, "admin", "secret1");
    ScmFile* t = d->RootSubproject()->FindFileByName("u.pas");
    ASSERT_NE(t, nullptr);
    for (int n = 1; n <= 12; ++n)
      EXPECT_EQ(t->RevisionContent(n), versions[n - 1]) << n;
    // New small revisions go into the project file, on top of pack ones.
    std::string next = versions.back() + "after the upgrade\n";
    WriteFile(work_ + "u.pas", next);
    ASSERT_EQ(CheckIn(t, &notify_), 1);
    EXPECT_EQ(t->RevisionContent(13), next);
    EXPECT_EQ(d->RootSubproject()->FindFileByName("p.bmp")->RevisionContent(1), Binary(1, 30000));
  }
  EXPECT_EQ(QueryInt(projectPath_, "PRAGMA user_version"), dadorer::kSchemaVersion);
  // The new tip whole, and the old tip again as a delta against it.
  EXPECT_EQ(QueryInt(projectPath_, "SELECT count(*) FROM revisions WHERE payload IS NOT NULL"), 2);
  auto report = dadorer::VerifyProject(projectPath_);
  EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems[0]);
}

// The journal stays beside the project between changes with a zeroed
// header; that must not hide a project file cut short, nor be taken for a
// change to play back. Making a project leaves no journal of its own build.
TEST_F(StoreLayoutTest, KeptJournalNeitherHidesDamageNorLingersFromCreation) {
  {
    auto d = Create();
    AddText(*d, "a.txt", "one\n");
  }
  for (auto& e : std::filesystem::directory_iterator(root_))
    EXPECT_EQ(e.path().filename().string().find("cvnew"), std::string::npos) << e.path();
  const std::string journal = projectPath_ + "-journal";
  ASSERT_TRUE(std::filesystem::exists(journal));
  ASSERT_GT(std::filesystem::file_size(journal), 0u);
  {
    auto d = Open();
    ASSERT_EQ(d->RootSubproject()->Files().size(), 1u);
  }
  std::filesystem::resize_file(projectPath_, std::filesystem::file_size(projectPath_) - 1024);
  std::string text = ExpectScmError(kScmErrNotAProject, [&] {
    ScmDadorer d(&silent_, projectPath_);
    d.RootSubproject()->Files();
  });
  EXPECT_NE(text.find("cut short"), std::string::npos) << text;
}

// The kept journal has a bound: a change set that rewrites more of the
// project file than the bound leaves a journal cut back to it, with nothing
// to play back, once every program has ended.
TEST_F(StoreLayoutTest, KeptJournalIsCutBackAfterLargeChangeSets) {
  const std::uintmax_t kBound = 1 << 20;
  const std::string journal = projectPath_ + "-journal";
  {
    auto d = Create();
    std::vector<ScmFile*> files;
    // Text that compression cannot squeeze much: the project file grows
    // well past the bound.
    std::uint32_t seed = 7;
    auto body = [&seed] {
      static const char kLetters[] =
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
      std::string b;
      for (int l = 0; l < 100; ++l) {
        for (int c = 0; c < 79; ++c)
          b += kLetters[(seed = seed * 1103515245u + 12345u) >> 26];
        b += '\n';
      }
      return b;
    };
    std::vector<std::string> bodies;
    for (int i = 0; i < 400; ++i)
      bodies.push_back(body());
    {
      ScmChangeSet set(d.get(), &notify_);
      for (int i = 0; i < 400; ++i) {
        std::string name = "u" + std::to_string(i) + ".pas";
        WriteFile(work_ + name, bodies[i]);
        files.push_back(
            d->AddFile(&notify_, nullptr, nullptr, name, 1, "", "", "", 0, 0, 0, 0, 0, 0, 0));
      }
      set.Commit();
    }
    // Every file checked in once more, in one set: each old tip is stored
    // again as a delta, so the set rewrites pages all over the project file.
    for (int round = 0; round < 2; ++round) {
      ScmChangeSet set(d.get(), &notify_);
      for (int i = 0; i < 400; ++i) {
        WriteFile(work_ + files[i]->EntityName(),
                  "round " + std::to_string(round) + "\n" + bodies[i]);
        ASSERT_EQ(CheckIn(files[i], &notify_), 1);
      }
      set.Commit();
      ASSERT_TRUE(std::filesystem::exists(journal));
      EXPECT_LE(std::filesystem::file_size(journal), kBound) << "round " << round;
    }
    EXPECT_GT(std::filesystem::file_size(projectPath_), 2 * kBound) << "the sets were large";
  }
  // Once the program has ended: still within the bound, and not hot (its
  // header zeroed, so no program plays it back).
  ASSERT_LE(std::filesystem::file_size(journal), kBound);
  std::ifstream in(journal, std::ios::binary);
  char header[28] = {};
  in.read(header, sizeof header);
  for (char c : header)
    EXPECT_EQ(c, 0);
  auto report = dadorer::VerifyProject(projectPath_);
  EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems[0]);
}

// A pack is rewritten once dropped revisions leave it mostly dead; revisions
// kept in the project file take no part in that and stay readable.
TEST_F(StoreLayoutTest, PackRewriteLeavesRevisionsInTheProjectFileAlone) {
  InlineLimit limit(64);
  auto d = Create();
  d->SetMaxBinaryDepth(4);
  d->SetUseCompression(&notify_, nullptr, 0);
  std::vector<std::string> versions;
  ScmFile* f = nullptr;
  for (int i = 0; i < 14; ++i) {
    // Every third revision is tiny (into the project file), the others large.
    versions.push_back(Binary(100 + i, i % 3 == 1 ? 40 : 40000));
    WriteFile(work_ + "pic.bmp", versions.back());
    if (!f)
      f = d->AddFile(&notify_, nullptr, nullptr, "pic.bmp", 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
    else
      ASSERT_EQ(CheckIn(f, &notify_), 1);
  }
  auto revs = f->Revisions();
  ASSERT_EQ(revs.size(), 4u);
  auto again = Open();
  ScmFile* g = again->RootSubproject()->FindFileByName("pic.bmp");
  for (auto& r : revs)
    EXPECT_EQ(g->RevisionContent(r.number), versions[r.number - 1]) << r.number;
  EXPECT_LT(VaultBytes(d->VaultPath()), 8 * 40000u);  // not all the large copies
  auto report = dadorer::VerifyProject(projectPath_);
  EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems[0]);
}
