// Every delta is applied back to its base before the check-in that makes it
// commits: with an encoder that makes wrong deltas the check-in still
// succeeds, the revision is kept whole, the audit log says so, and every
// revision reads back as it was checked in.
#include "TestSupport.h"
#include "dadorer/ScmChangeSet.h"
#include "store/TestHooks.h"
#include "store/Verify.h"

using namespace dadtest;

namespace {
int CheckIn(ScmFile* f, ScmNotify* n, const std::string& comment) {
  return f->CheckInFile(n, f->DadorerUser(), 2, 0, 0, 0, 1, 0, comment, "", "", 0,
                        ScmDateTime::Unset());
}

struct FaultyEncoder {
  explicit FaultyEncoder(bool on) { dadorer::testing::SetFaultyDeltaEncoder(on); }
  ~FaultyEncoder() { dadorer::testing::SetFaultyDeltaEncoder(false); }
};

std::size_t Refusals(ScmDadorer& d) {
  std::size_t n = 0;
  for (auto& e : d.AuditLog())
    if (e.action == "delta refused") {
      EXPECT_EQ(e.entity, "Unit1.pas");
      EXPECT_NE(e.detail.find("stored whole"), std::string::npos) << e.detail;
      ++n;
    }
  return n;
}
}  // namespace

class DeltaCheckTest : public ProjectFixture {};

TEST_F(DeltaCheckTest, AWrongDeltaIsNeverStored) {
  struct Case {
    const char* name;
    bool faulty;
    bool inChangeSet;  // no delta made before the write lock
    bool auditLogOn;
  } cases[] = {
      {"sound encoder", false, false, true},
      {"faulty encoder", true, false, true},
      {"faulty encoder, in a change set", true, true, true},
      {"faulty encoder, audit log off", true, false, false},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    auto d = Create();
    if (!c.auditLogOn)
      d->SetAuditLogOn(&notify_, nullptr, 0);
    std::string text;
    for (int i = 0; i < 200; ++i)
      text += "line " + std::to_string(i) + " of the unit\n";
    ScmFile* f = AddText(*d, "Unit1.pas", text);
    std::vector<std::string> versions{text};
    {
      FaultyEncoder fault(c.faulty);
      for (int r = 2; r <= 6; ++r) {
        text.insert(text.find("line " + std::to_string(r * 9)), "edit " + std::to_string(r) + "\n");
        WriteFile(work_ + "Unit1.pas", text);
        if (c.inChangeSet) {
          ScmChangeSet set(d.get(), &notify_);
          ASSERT_EQ(CheckIn(f, &notify_, "r" + std::to_string(r)), 1);
          set.Commit();
        } else {
          ASSERT_EQ(CheckIn(f, &notify_, "r" + std::to_string(r)), 1);
        }
        versions.push_back(text);
      }
    }
    // Each check-in but the first turned the previous tip into a delta.
    EXPECT_EQ(Refusals(*d), c.faulty ? versions.size() - 1 : 0u);
    d.reset();
    auto again = Open();  // nothing from the cache of the session that wrote
    ScmFile* g = again->RootSubproject()->FindFileByName("Unit1.pas");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->RevisionCount(), static_cast<int>(versions.size()));
    for (std::size_t i = 0; i < versions.size(); ++i)
      EXPECT_EQ(g->RevisionContent(static_cast<int>(i + 1)), versions[i]) << "revision " << i + 1;
    auto report = dadorer::VerifyProject(projectPath_);
    EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems.front());
    ++ran;
  }
  EXPECT_EQ(ran, 4);
}
