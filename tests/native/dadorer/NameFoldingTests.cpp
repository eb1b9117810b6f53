// File names compare without regard to case, as Windows compares them: at
// both ends of the alphabet, and beyond ASCII both before and after the first
// letter that is not ASCII (the folding reads ASCII a byte at a time up to
// there). Characters next to the letters' ranges stay themselves.
#include <filesystem>
#include <fstream>

#include "TestSupport.h"

using namespace dadtest;

namespace {

struct NamePair {
  const char* stored;
  const char* other;
  bool sameName;
};

// Writes a file whose name is UTF-8 on every system (a narrow path is the
// code page's on Windows).
void WriteUtf8Named(const std::string& path, const std::string& content) {
  std::u8string u8(reinterpret_cast<const char8_t*>(path.data()), path.size());
  std::ofstream out(std::filesystem::path(u8), std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

class NameFoldingTest : public ProjectFixture, public ::testing::WithParamInterface<NamePair> {
 protected:
  ScmFile* Add(ScmDadorer& d, const std::string& name) {
    WriteUtf8Named(work_ + name, "unit\n");
    return d.AddFile(&notify_, d.CurrentUser(), d.RootSubproject(&notify_), name, 1, "", "first",
                     "", 0, 0, 0, 0, 0, 0, 1);
  }
};

TEST_P(NameFoldingTest, OneNameWhateverItsCase) {
  const NamePair& p = GetParam();
  auto d = Create();
  ScmFile* stored = Add(*d, p.stored);
  ASSERT_NE(stored, nullptr);
  ScmSubproject* root = d->RootSubproject(&notify_);
  if (p.sameName) {
    EXPECT_EQ(root->FindFile(work_ + p.other, 0), stored);
    EXPECT_EQ(root->FindFileByName(p.other), stored);
    ExpectScmError(kScmErrDuplicate, [&] { Add(*d, p.other); });
    auto reopened = Open();
    ScmFile* found = reopened->RootSubproject(&notify_)->FindFile(work_ + p.other, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->EntityName(), p.stored);
  } else {
    EXPECT_EQ(root->FindFile(work_ + p.other, 0), nullptr);
    EXPECT_EQ(root->FindFileByName(p.other), nullptr);
    ScmFile* second = Add(*d, p.other);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, stored);
    EXPECT_EQ(Open()->RootSubproject(&notify_)->Files().size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameFoldingTest,
    ::testing::Values(
        // ASCII, read a byte at a time.
        NamePair{"Zone.pas", "zone.pas", true}, NamePair{"zoNE.pas", "ZONE.PAS", true},
        NamePair{"Apple.pas", "aPPLE.PAS", true}, NamePair{"Ant.pas", "ant.pas", true},
        // The same letters after the first one beyond ASCII.
        NamePair{"Über Zone.pas", "über zone.pas", true},
        NamePair{"Ärger Apfel.pas", "äRGER aPFEL.pas", true},
        // Beyond ASCII, at the ends of each range that folds.
        NamePair{"Àrea.pas", "àrea.pas", true}, NamePair{"Þing.pas", "þing.pas", true},
        NamePair{"Āra.pas", "āra.pas", true}, NamePair{"Žena.pas", "žena.pas", true},
        NamePair{"Αλφα.pas", "αλφα.pas", true}, NamePair{"Ωμέγα.pas", "ωμέγα.pas", true},
        NamePair{"Арка.pas", "арка.pas", true}, NamePair{"Ярлык.pas", "ярлык.pas", true},
        NamePair{"Ёлка.pas", "ёлка.pas", true},
        // Next to the ranges: never folded into each other.
        NamePair{"@x.pas", "`x.pas", false}, NamePair{"[x].pas", "{x}.pas", false},
        NamePair{"a×b.pas", "a÷b.pas", false}, NamePair{"Ü@.pas", "ü`.pas", false}),
    [](const ::testing::TestParamInfo<NamePair>& info) {
      return "Case" + std::to_string(info.index);
    });

}  // namespace
