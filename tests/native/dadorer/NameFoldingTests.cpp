// File names compare without regard to case, as Windows compares them: at
// both ends of the alphabet, and beyond ASCII both before and after the first
// letter that is not ASCII (the folding reads ASCII a byte at a time up to
// there). Characters next to the letters' ranges stay themselves.
#include <filesystem>
#include <fstream>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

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

// The name as the library's callers give it: UTF-8, or on Windows the ANSI
// code page's (none when the code page lacks one of its letters).
std::optional<std::string> ForCaller(const std::string& utf8) {
#ifdef _WIN32
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  BOOL lossy = FALSE;
  int m = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), n, nullptr, 0, nullptr,
                              &lossy);
  std::string ansi(static_cast<std::size_t>(m), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), n, ansi.data(), m, nullptr,
                      &lossy);
  if (lossy)
    return std::nullopt;
  return ansi;
#else
  return utf8;
#endif
}

class NameFoldingTest : public ProjectFixture, public ::testing::WithParamInterface<NamePair> {
 protected:
  // Adds the file named `name` (UTF-8), written under that name.
  ScmFile* Add(ScmDadorer& d, const std::string& name) {
    WriteUtf8Named(work_ + name, "unit\n");
    return d.AddFile(&notify_, d.CurrentUser(), d.RootSubproject(&notify_), *ForCaller(name), 1, "",
                     "first", "", 0, 0, 0, 0, 0, 0, 1);
  }
};

TEST_P(NameFoldingTest, OneNameWhateverItsCase) {
  const NamePair& p = GetParam();
  const std::optional<std::string> stored = ForCaller(p.stored), other = ForCaller(p.other);
  if (!stored || !other)
    GTEST_SKIP() << "the ANSI code page lacks a letter of these names";
  const std::string otherPath = *ForCaller(work_) + *other;
  auto d = Create();
  ScmFile* first = Add(*d, p.stored);
  ASSERT_NE(first, nullptr);
  ScmSubproject* root = d->RootSubproject(&notify_);
  if (p.sameName) {
    EXPECT_EQ(root->FindFile(otherPath, 0), first);
    EXPECT_EQ(root->FindFileByName(*other), first);
    ExpectScmError(kScmErrDuplicate, [&] { Add(*d, p.other); });
    auto reopened = Open();
    ScmFile* found = reopened->RootSubproject(&notify_)->FindFile(otherPath, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->EntityName(), *stored);
  } else {
    EXPECT_EQ(root->FindFile(otherPath, 0), nullptr);
    EXPECT_EQ(root->FindFileByName(*other), nullptr);
    ScmFile* second = Add(*d, p.other);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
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
