// The exclusion rule and the unit/form pairing.
#include <gtest/gtest.h>

#include <string>

#include "fileops/Lookups.h"

namespace {

struct ExcludeCase {
  const char* list;
  const char* path;
  bool excluded;
};

TEST(FileRules, ExclusionIsACaseSensitiveSearchInTheList) {
  const ExcludeCase cases[] = {
      // The extension pattern, exactly as written.
      {"*.dcu;*.exe", "C:\\App\\Unit1.dcu", true},
      {"*.dcu;*.exe", "C:\\App\\Project.exe", true},
      {"*.dcu;*.exe", "C:\\App\\UNIT1.DCU", false},
      {"*.dcu;*.exe", "C:\\App\\Unit1.pas", false},
      // The whole path, and the path without its extension, anywhere inside.
      {"C:\\App\\Unit1.pas", "C:\\App\\Unit1.pas", true},
      {"C:\\App\\Unit10", "C:\\App\\Unit1.pas", true},
      {"C:\\App\\Unit1", "C:\\App\\Unit1.dfm", true},
      {"c:\\app\\unit1", "C:\\App\\Unit1.dfm", false},
      {"C:\\App\\Unit2", "C:\\App\\Unit1.pas", false},
      // A path without an extension is looked for whole only.
      {"C:\\App\\Makefile;*.bak", "C:\\App\\Makefile", true},
      {"*.bak", "C:\\App\\Makefile", false},
      // Only the last dot counts.
      {"*.bak", "C:\\App\\Unit1.pas.bak", true},
      {"*.pas", "C:\\App\\Unit1.pas.bak", false},
      // An empty list names nothing; an empty path is no file.
      {"", "C:\\App\\Unit1.pas", false},
      {"*.dcu", "", false},
  };
  for (const ExcludeCase& c : cases)
    EXPECT_EQ(IsExcluded(c.list, c.path), c.excluded)
        << "list \"" << c.list << "\", path \"" << c.path << "\"";
}

TEST(FileRules, CompanionSwapsTheLastThreeCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\App\\Unit1.PAS", "C:\\App\\Unit1.dfm"},
      {"C:\\App\\Unit1.pas", "C:\\App\\Unit1.dfm"},
      {"Main.DFM", "Main.pas"},
      {"C:\\My Forms\\Main.Dfm", "C:\\My Forms\\Main.pas"},
      {"Notepas", "Notedfm"},
      {"pas", "dfm"},
      {"Readme.txt", ""},
      {"as", ""},
      {"", ""},
  };
  for (const auto& [name, companion] : cases)
    EXPECT_EQ(CompanionFile(name), companion) << name;
}

}  // namespace
