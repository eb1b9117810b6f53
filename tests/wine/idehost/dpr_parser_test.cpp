// The .dpr reader: what the IDE's project manager would list for a project
// source, across the forms of Delphi syntax the IDE and people write.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "DprParser.h"

using namespace idehost;

namespace {

// "Name|path|form|type" per entry, "; " between entries; path "-" when the
// entry has no in clause.
std::string Describe(const DprSource& s) {
  // Flattens the entries into one text so that a whole uses clause is compared at once, order
  // included. An entry with a form but no class ends in an empty field, as in
  // "Unit1|Unit1.pas|Form1|".
  std::string out;
  for (const DprEntry& e : s.entries) {
    if (!out.empty())
      out += "; ";
    out += e.unitName + "|" + (e.hasPath ? e.path : "-") + "|" + e.formName + "|" + e.formType;
  }
  return out;
}

// One source text with the header and entries it must give; the entries are in the notation of
// Describe.
struct ParseCase {
  const char* what;
  const char* text;
  const char* kind;
  const char* name;
  const char* entries;
};

// Some rows pin down less obvious rules. A remark in braces counts as a form only if it reads as a
// name, or as a name, colon and class. A directive such as {$IFDEF X} is skipped without hiding
// the form after it. In 'C'#39'x.pas' the code 39 is an apostrophe, so the path is C'x.pas. Braces
// inside quotes belong to the path.
const ParseCase kParseCases[] = {
    {"as the IDE writes it",
     "program Demo;\r\n\r\nuses\r\n  Forms,\r\n  Unit1 in 'Unit1.pas' {Form1},\r\n"
     "  Data in 'Sub\\Data.pas' {DataModule1: TDataModule};\r\n\r\n{$R "
     "*.res}\r\n\r\nbegin\r\nend.\r\n",
     "program", "Demo",
     "Forms|-||; Unit1|Unit1.pas|Form1|; Data|Sub\\Data.pas|DataModule1|TDataModule"},
    {"all three comment forms, and remarks that are not forms",
     "// header remark\nprogram (* between *) P { here too };\n{ before uses }\nuses // trailing\n"
     "  A in 'A.pas' { a remark, not a form },\n  (* before B *) B in 'B.pas' (* FormB *) "
     "{FormB},\n"
     "  // a line of its own\n  C in 'C.pas' {$IFDEF X} {FormC};\nbegin end.",
     "program", "P", "A|A.pas||; B|B.pas|FormB|; C|C.pas|FormC|"},
    {"line breaks and blanks anywhere Delphi allows them",
     "program\n  P\n  ;\nuses\n  Unit1\n    in\n      'Unit1.pas'\n        {Form1}\n  ,\n  Unit2\n "
     " ;\n",
     "program", "P", "Unit1|Unit1.pas|Form1|; Unit2|-||"},
    {"keywords in any case", "PROGRAM p; USES u1 IN 'U1.PAS' {F1}, U2 In 'x\\U2.pas'; BEGIN END.",
     "program", "p", "u1|U1.PAS|F1|; U2|x\\U2.pas||"},
    {"quoted paths with blanks, doubled quotes, character codes and braces",
     "program P; uses A in 'My Units\\A B.pas', B in 'It''s.pas', C in 'C'#39'x.pas', D in "
     "'d{1}.pas' {FormD};",
     "program", "P", "A|My Units\\A B.pas||; B|It's.pas||; C|C'x.pas||; D|d{1}.pas|FormD|"},
    {"library header",
     "library Plugin;\nuses\n  SysUtils,\n  Exports1 in 'Exports1.pas';\nexports Foo;\nbegin\nend.",
     "library", "Plugin", "SysUtils|-||; Exports1|Exports1.pas||"},
    {"package: requires skipped, contains read",
     "package Pack;\n{$R *.res}\nrequires\n  rtl,\n  vcl;\ncontains\n  PackUnit in 'PackUnit.pas' "
     "{PackFrame: TFrame};\nend.",
     "package", "Pack", "PackUnit|PackUnit.pas|PackFrame|TFrame"},
    {"program parameters", "program P(Input, Output);\nuses U in 'U.pas';\nbegin end.", "program",
     "P", "U|U.pas||"},
    {"no uses clause", "program Empty;\n{$APPTYPE CONSOLE}\nbegin\n  WriteLn('uses');\nend.",
     "program", "Empty", ""},
    {"dotted names", "program My.App; uses Vcl.Forms, My.Unit1 in 'My.Unit1.pas' {Form1};",
     "program", "My.App", "Vcl.Forms|-||; My.Unit1|My.Unit1.pas|Form1|"},
    {"a UTF-8 mark before the header", "\xEF\xBB\xBFprogram P; uses U;", "program", "P", "U|-||"},
    {"a unit listed twice is taken once",
     "program P; uses Unit1 in 'Unit1.pas' {Form1}, UNIT1 in 'Other.pas', Unit2;", "program", "P",
     "Unit1|Unit1.pas|Form1|; Unit2|-||"},
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, ReadsHeaderAndEntries) {
  const ParseCase& c = GetParam();
  DprSource s = ParseDpr(c.text);
  // The later checks mean nothing after a failed parse, so this one stops the test and shows the
  // parser's own message.
  ASSERT_TRUE(s.ok) << c.what << ": " << s.error;
  // The kind is expected in lower case even for a source that says PROGRAM, while the name keeps
  // the spelling of the source.
  EXPECT_EQ(s.kind, c.kind) << c.what;
  EXPECT_EQ(s.name, c.name) << c.what;
  EXPECT_EQ(Describe(s), c.entries) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Dpr, ParseTable, ::testing::ValuesIn(kParseCases));

TEST(DprParser, DuplicateEntryLeavesAWarningWithItsLine) {
  DprSource s = ParseDpr("program P;\nuses\n  A,\n  a in 'a.pas';\n");
  ASSERT_TRUE(s.ok);
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_NE(s.warnings[0].find("line 4"), std::string::npos) << s.warnings[0];
}

struct ErrorCase {
  const char* what;
  const char* text;
  const char* line;  // "line N:" expected at the start of the message
};

const ErrorCase kErrorCases[] = {
    {"a unit, not a project", "unit Unit1;\ninterface\nimplementation\nend.", "line 1:"},
    {"empty file", "", "line 1:"},
    {"comment never closed", "program P;\nuses\n  A { open\n  , B;", "line 3:"},
    {"(* comment never closed", "program P;\n(* open\nuses A;", "line 2:"},
    {"quoted path not closed", "program P;\nuses\n  A in 'A.pas,\n  B;", "line 3:"},
    {"uses clause without its ';'", "program P;\nuses\n  A,\n  B", "line 4:"},
    {"in without a path", "program P;\nuses A in B;", "line 2:"},
    {"empty path", "program P;\nuses A in '';", "line 2:"},
    {"missing comma", "program P;\nuses\n  A\n  B;", "line 4:"},
    {"no ';' after the header", "program P\nuses A;", "line 2:"},
    {"requires never closed", "package P;\nrequires rtl, vcl", "line 2:"},
    {"bad character code", "program P; uses A in 'a'#0'.pas';", "line 1:"},
};

class ErrorTable : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTable, RefusesWithTheLine) {
  const ErrorCase& c = GetParam();
  DprSource s = ParseDpr(c.text);
  EXPECT_FALSE(s.ok) << c.what;
  EXPECT_EQ(s.error.rfind(c.line, 0), 0u) << c.what << ": " << s.error;
}

INSTANTIATE_TEST_SUITE_P(Dpr, ErrorTable, ::testing::ValuesIn(kErrorCases));

TEST(DprParser, SurvivesEveryPrefixOfAProject) {
  // Each truncation of a valid file parses or fails cleanly.
  std::string text =
      "program P;\n{ c }\nuses\n  A in 'A.pas' {FormA},\n  (* x *) B in 'Sub\\B.pas' {DM: "
      "TDataModule},\n  C;\nbegin end.";
  // Runs from the empty text up to and including the whole one, so cuts fall inside comments,
  // quotes and names as well.
  for (size_t n = 0; n <= text.size(); ++n) {
    // The view has no closing zero at the cut; the rest of the project follows it in memory. The
    // parser has to stop by length.
    DprSource s = ParseDpr(std::string_view(text).substr(0, n));
    // Either outcome is accepted for a cut text, but a refusal must say why.
    if (!s.ok) {
      EXPECT_FALSE(s.error.empty()) << n;
    }
  }
}

struct CombineCase {
  const char* folder;
  const char* relative;
  const char* expected;
};

TEST(DprPaths, CombineResolvesRelativeAndAbsolutePaths) {
  const CombineCase cases[] = {
      {"C:\\Work", "Unit1.pas", "C:\\Work\\Unit1.pas"},
      {"C:\\Work", "Sub\\Data.pas", "C:\\Work\\Sub\\Data.pas"},
      {"C:\\Work\\App", "..\\Shared\\Lib.pas", "C:\\Work\\Shared\\Lib.pas"},
      {"C:\\Work", ".\\a\\.\\b\\..\\c.pas", "C:\\Work\\a\\c.pas"},
      {"C:\\Work", "D:\\Other\\x.pas", "D:\\Other\\x.pas"},
      {"C:\\Work", "Sub/Fwd.pas", "C:\\Work\\Sub\\Fwd.pas"},
      {"C:\\", "..\\..\\x.pas", "C:\\x.pas"},
      {"\\\\server\\share\\proj", "..\\..\\x.pas", "\\\\server\\share\\x.pas"},
      {"", "x.pas", "x.pas"},
  };
  for (const CombineCase& c : cases)
    EXPECT_EQ(CombinePath(c.folder, c.relative), c.expected) << c.relative;
  EXPECT_EQ(FolderOf("C:\\Work\\Demo.dpr"), "C:\\Work");
  EXPECT_EQ(FolderOf("Demo.dpr"), "");
  // The folder W.x has a dot of its own. Only a dot after the last backslash starts an extension,
  // so Unit1 without one gets .dfm added instead of the path being cut at W.
  EXPECT_EQ(ReplaceExtension("C:\\W.x\\Unit1.pas", ".dfm"), "C:\\W.x\\Unit1.dfm");
  EXPECT_EQ(ReplaceExtension("C:\\W.x\\Unit1", ".dfm"), "C:\\W.x\\Unit1.dfm");
}

TEST(DprResolve, ListsWhatTheProjectManagerWould) {
  // Each entry stands for one rule. Forms and Local have no path, and only Local has a file in the
  // project's folder. Again has a new unit name but the path of Unit1 in other case, so the parser
  // accepts it and the repeat shows only once paths are resolved.
  DprSource s = ParseDpr(
      "program Demo;\nuses\n  Forms,\n  Local,\n"
      "  Unit1 in 'Unit1.pas' {Form1},\n"
      "  Data in 'Sub\\Data.pas' {DM: TDataModule},\n"
      "  Shared in '..\\Shared\\Shared.pas',\n"
      "  NoDfm in 'NoDfm.pas' {FormX},\n"
      "  Gone in 'Gone.pas',\n"
      "  Again in 'unit1.PAS',\n"
      "  Abs in 'D:\\Lib\\Abs.pas' {AbsForm};\n");
  ASSERT_TRUE(s.ok) << s.error;
  // The pretended disk, in lower case because the lookup below lowers its argument. A name added
  // here with a capital letter would never be found.
  std::set<std::string> disk = {"c:\\work\\app\\local.pas",
                                "c:\\work\\app\\unit1.pas",
                                "c:\\work\\app\\unit1.dfm",
                                "c:\\work\\app\\sub\\data.pas",
                                "c:\\work\\app\\sub\\data.dfm",
                                "c:\\work\\shared\\shared.pas",
                                "c:\\work\\app\\nodfm.pas",
                                "d:\\lib\\abs.pas",
                                "d:\\lib\\abs.dfm"};
  // Stands in for the file system and ignores case as Windows does, so the test needs no real
  // files.
  auto exists = [&](const std::string& p) {
    std::string l = p;
    for (char& c : l)
      c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return disk.count(l) > 0;
  };
  ProjectFiles pf = ResolveProject("C:\\Work\\App\\Demo.dpr", s, exists);
  // The project source comes first, then the units in the order of the uses clause. A unit with a
  // path is listed even when its file is missing; one without a path needs a file beside the
  // project.
  std::vector<std::string> units = {"C:\\Work\\App\\Demo.dpr",      "C:\\Work\\App\\Local.pas",
                                    "C:\\Work\\App\\Unit1.pas",     "C:\\Work\\App\\Sub\\Data.pas",
                                    "C:\\Work\\Shared\\Shared.pas", "C:\\Work\\App\\NoDfm.pas",
                                    "C:\\Work\\App\\Gone.pas",      "D:\\Lib\\Abs.pas"};
  // NoDfm.dfm is missing yet listed, as Gone.pas is.
  std::vector<std::string> forms = {"C:\\Work\\App\\Unit1.dfm", "C:\\Work\\App\\Sub\\Data.dfm",
                                    "C:\\Work\\App\\NoDfm.dfm", "D:\\Lib\\Abs.dfm"};
  EXPECT_EQ(pf.units, units);  // Forms is a library unit; the unit1.PAS alias is not listed twice
  EXPECT_EQ(pf.forms, forms);
  // Looks for a part of any warning, so the rest of the wording and the order of the warnings may
  // change.
  auto warned = [&](const char* text) {
    for (const std::string& w : pf.warnings)
      if (w.find(text) != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(warned("NoDfm.dfm is missing"));
  EXPECT_TRUE(warned("Gone.pas is missing"));
  EXPECT_TRUE(warned("listed twice"));
  EXPECT_EQ(pf.kind, "program");
  EXPECT_EQ(pf.name, "Demo");
}

}  // namespace
