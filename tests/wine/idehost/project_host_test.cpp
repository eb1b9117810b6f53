// The host object over the example project: what the library gets when it
// asks the IDE for the project's files, and what the IDE keeps of what the
// library hands back.
#include <gtest/gtest.h>

#include "ProjectHost.h"
#include "test_paths.h"

using namespace idehost;

namespace {

// Loads the example project anew for each test, so a test may add or remove files without
// affecting the next one. The fixture keeps files_ for the project's folder and the load warnings.
class ExampleProjectHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadProjectFile(ExampleProject(), files_, error)) << error;
    host_.SetProject(files_);
  }
  // Builds the full name the host is expected to report, taking the folder from the loaded project
  // file.
  std::string In(const char* relative) { return FolderOf(files_.projectFile) + "\\" + relative; }

  ProjectFiles files_;
  ProjectHost host_;
};

TEST_F(ExampleProjectHost, EnumeratesUnitsThenForms) {
  // The project file itself comes first and counts as a unit, so five .pas files make six entries.
  // TextTools has no form, which is why there are four forms and not five.
  std::vector<std::string> units = {In("Demo.dpr"),
                                    In("MainForm.pas"),
                                    In("AboutBox.pas"),
                                    In("Data\\Catalogue.pas"),
                                    In("Forms\\BookEdit.pas"),
                                    In("Common\\TextTools.pas")};
  std::vector<std::string> forms = {In("MainForm.dfm"), In("AboutBox.dfm"),
                                    In("Data\\Catalogue.dfm"), In("Forms\\BookEdit.dfm")};
  // Calls go through the IdeHost interface, the same view of the object that the library is given.
  IdeHost* host = &host_;
  ASSERT_EQ(host->PrimaryFileCount(0), static_cast<int>(units.size()));
  for (int i = 0; i < host->PrimaryFileCount(0); ++i)
    EXPECT_EQ(host->PrimaryFileName(0, i), units[i]);
  ASSERT_EQ(host->SecondaryFileCount(0), static_cast<int>(forms.size()));
  for (int i = 0; i < host->SecondaryFileCount(0); ++i)
    EXPECT_EQ(host->SecondaryFileName(0, i), forms[i]);
  EXPECT_EQ(std::string(host->DadorerFileName(0)), In("Demo.dpr"));
  EXPECT_TRUE(files_.warnings.empty());
  // Checks that the listed names are real files on disk, so a path that is well formed but wrong
  // does not pass.
  for (const std::string& f : units)
    EXPECT_NE(GetFileAttributesA(f.c_str()), INVALID_FILE_ATTRIBUTES) << f;
  for (const std::string& f : forms)
    EXPECT_NE(GetFileAttributesA(f.c_str()), INVALID_FILE_ATTRIBUTES) << f;
}

TEST_F(ExampleProjectHost, IndexesOutsideTheCountsGiveEmptyText) {
  IdeHost* host = &host_;
  // Covers the index below the start, the first one past the end and one far beyond it. The null
  // check comes first because the library may read the text without testing the pointer.
  for (int i : {-1, host->PrimaryFileCount(0), 1000000}) {
    ASSERT_NE(host->PrimaryFileName(0, i), nullptr);
    EXPECT_STREQ(host->PrimaryFileName(0, i), "");
  }
  for (int i : {-5, host->SecondaryFileCount(0)})
    EXPECT_STREQ(host->SecondaryFileName(0, i), "");
}

TEST_F(ExampleProjectHost, RecordsHandedBackFilesAsCopies) {
  IdeHost* host = &host_;
  std::string name = In("MainForm.pas");
  host->NotifyFileChanged(0, name.c_str());
  name[0] = '?';  // the library's text is its own: the host keeps a copy
  // A null name is still counted as a hand-back and is kept as empty text.
  host->NotifyFileChanged(0, nullptr);
  std::vector<std::string> got = host_.TakeHandedBack();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], In("MainForm.pas"));
  EXPECT_EQ(got[1], "");
  // Taking the list empties it, so a second take gives nothing, while AllHandedBack still holds
  // both names.
  EXPECT_TRUE(host_.TakeHandedBack().empty());
  EXPECT_EQ(host_.AllHandedBack().size(), 2u);
}

TEST_F(ExampleProjectHost, AddingAndRemovingAUnitTakesItsFormAlong) {
  std::string unit = In("AboutBox.pas");
  // Removing one unit lowers both counts, from 6 to 5 and from 4 to 3. The second removal returns
  // false because the unit is no longer listed.
  EXPECT_TRUE(host_.RemoveFile(unit));
  EXPECT_EQ(host_.PrimaryFileCount(0), 5);
  EXPECT_EQ(host_.SecondaryFileCount(0), 3);
  EXPECT_FALSE(host_.RemoveFile(unit));
  EXPECT_TRUE(host_.AddFile(unit));
  EXPECT_FALSE(host_.AddFile(In("ABOUTBOX.PAS")));  // already listed, in any case
  EXPECT_EQ(host_.PrimaryFileCount(0), 6);
  EXPECT_EQ(host_.SecondaryFileCount(0), 4);
  // The form comes back at the end of the list, at index 3, and not at its earlier index 1. Adding
  // a file does not restore the original order.
  EXPECT_EQ(std::string(host_.SecondaryFileName(0, 3)), In("AboutBox.dfm"));
}

TEST(ProjectHost, EventFileParentAndCountingAreTheIdes) {
  ProjectHost host;
  IdeHost* ide = &host;
  EXPECT_STREQ(ide->EventFileName(), "");
  EXPECT_STREQ(ide->DadorerFileName(0), "");
  EXPECT_EQ(ide->PrimaryFileCount(0), 0);
  host.SetEventFile("C:\\P\\U.pas");
  EXPECT_STREQ(ide->EventFileName(), "C:\\P\\U.pas");
  HWND desk = GetDesktopWindow();
  host.SetParent(desk);
  EXPECT_EQ(ide->ParentWindow(0), desk);
  // A successful query hands out a counted reference, so the Release below is needed for the final
  // count of 1 to hold.
  IUnknown* unk = nullptr;
  ASSERT_EQ(ide->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  EXPECT_EQ(unk, static_cast<IUnknown*>(ide));
  unk->Release();
  // Starts as a non-null value so that the check below proves a refused query clears the caller's
  // pointer. The refused query must not add a reference either.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(ide->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(host.RefCount(), 1);
}

TEST(ProjectHost, TracesEachCallTheLibraryMakes) {
  ProjectHost host;
  std::vector<std::string> lines;
  host.SetTracer([&](const std::string& l) { lines.push_back(l); });
  IdeHost* ide = &host;
  ide->PrimaryFileCount(0);
  // With no project set, index 3 is out of range; the trace still shows the call, along with its
  // empty answer.
  ide->PrimaryFileName(0, 3);
  ide->Reserved1();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "host: PrimaryFileCount(0) -> 0");
  EXPECT_EQ(lines[1], "host: PrimaryFileName(0, 3) -> \"\"");
  EXPECT_NE(lines[2].find("never"), std::string::npos);
}

TEST(LoadProjectFile, BadFilesGiveAMessageAndChangeNothing) {
  std::string dir = FreshTempFolder("load");
  WriteTextFile(dir + "\\NotAProject.dpr", "unit Foo;\ninterface\nend.");
  // The unclosed comment begins on the fourth line of this text, which is the line the message
  // must name.
  WriteTextFile(dir + "\\Broken.dpr", "program Broken;\nuses\n  A in 'A.pas',\n  { never closed\n");
  // 5 << 20 is 5,242,880 bytes, enough to be turned away for its size before the content matters.
  WriteTextFile(dir + "\\Huge.dpr", std::string(5 << 20, ' '));
  ProjectFiles before;
  before.projectFile = "untouched";
  struct {
    const char* file;
    const char* message;
  } cases[] = {{"\\Missing.dpr", "cannot read"},
               {"\\NotAProject.dpr", "line 1: a Delphi project starts with"},
               {"\\Broken.dpr", "line 4:"},
               {"\\Huge.dpr", "too large"}};
  for (const auto& c : cases) {
    // Each case starts from a marked copy. If the marker survives a failed load, the caller's
    // project was left as it was.
    ProjectFiles pf = before;
    std::string error;
    EXPECT_FALSE(LoadProjectFile(dir + c.file, pf, error)) << c.file;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.file << ": " << error;
    EXPECT_EQ(pf.projectFile, "untouched");
  }
}

TEST(LoadProjectFile, RelativeProjectPathIsMadeFull) {
  std::string dir = FreshTempFolder("relative");
  // The project names its unit by a path relative to itself, and the form file lies beside that
  // unit, so finding both depends on the project's folder being worked out properly.
  WriteTextFile(dir + "\\Rel.dpr", "program Rel;\nuses U in 'Sub\\U.pas' {F};\nbegin end.");
  CreateDirectoryA((dir + "\\Sub").c_str(), nullptr);
  WriteTextFile(dir + "\\Sub\\U.pas", "unit U; interface implementation end.");
  WriteTextFile(dir + "\\Sub\\U.dfm", "object F: TF end");
  char old[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof old, old);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
  ProjectFiles pf;
  std::string error;
  bool ok = LoadProjectFile("Rel.dpr", pf, error);
  // The current folder belongs to the whole process. It is put back before any assertion can leave
  // the test, so later tests are not left running in the temporary folder.
  SetCurrentDirectoryA(old);
  ASSERT_TRUE(ok) << error;
  EXPECT_TRUE(EqualNoCase(pf.projectFile, FullPathOf(dir + "\\Rel.dpr"))) << pf.projectFile;
  // Two units: the project file itself at index 0 and U.pas at index 1.
  ASSERT_EQ(pf.units.size(), 2u);
  EXPECT_TRUE(EqualNoCase(pf.units[1], FullPathOf(dir + "\\Sub\\U.pas"))) << pf.units[1];
  ASSERT_EQ(pf.forms.size(), 1u);
}

}  // namespace
