// The library's pieces that no entry point exposes on its own yet: the IDE
// project's identity, the binding store on the real registry, the merge of
// the host's enumerations, GetFile over a filled list, the credential cache
// and short folder names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestHost.h"
#include "TestSupport.h"
#include "ide/ProjectIdentity.h"
#include "session/BindingStore.h"
#include "session/Globals.h"
#include "session/WorkstationLauncher.h"

namespace {

// ---- identity -------------------------------------------------------------

struct IdentityCase {
  // The input; the other three fields are the results expected for it.
  const char* projectFile;
  const char* folder;
  const char* name;
  const char* keyName;
};

// The folder is the text before the last backslash. The name loses a final ".dpr" in any case but
// keeps other endings, so "Demo.DPK" and "Demo.dpr.bak" stay whole. The key is folder, slash and
// name with backslashes turned into slashes and the case kept; an empty folder still gets its
// slash, hence "/Demo".
const IdentityCase kIdentities[] = {
    {"C:\\Work\\Demo.dpr", "C:\\Work", "Demo", "C:/Work/Demo"},
    {"c:\\work\\DEMO.DPR", "c:\\work", "DEMO", "c:/work/DEMO"},
    {"C:\\Work\\Demo.Dpr", "C:\\Work", "Demo", "C:/Work/Demo"},
    {"C:\\Work\\Demo.DPK", "C:\\Work", "Demo.DPK", "C:/Work/Demo.DPK"},
    {"C:\\Work\\Demo.dpr.bak", "C:\\Work", "Demo.dpr.bak", "C:/Work/Demo.dpr.bak"},
    {"C:\\Work\\Sub\\Deep\\App.dpr", "C:\\Work\\Sub\\Deep", "App", "C:/Work/Sub/Deep/App"},
    {"\\\\server\\share\\P.dpr", "\\\\server\\share", "P", "//server/share/P"},
    {"Demo.dpr", "", "Demo", "/Demo"},
    {"Demo", "", "Demo", "/Demo"},
    {"C:\\Work\\", "C:\\Work", "", "C:/Work/"},
    {".dpr", "", "", "/"},
    {"", "", "", "/"},
};

TEST(ProjectIdentity, FolderNameAndKeyNameFromTheProjectFile) {
  for (const auto& c : kIdentities) {
    SCOPED_TRACE(c.projectFile);
    EXPECT_EQ(DadorerFolderOf(c.projectFile), c.folder);
    EXPECT_EQ(DadorerNameOf(c.projectFile), c.name);
    // Built from the two functions' own results, as the library's callers would chain them, not
    // from the expected columns.
    EXPECT_EQ(BindingKeyName(DadorerFolderOf(c.projectFile), DadorerNameOf(c.projectFile)),
              c.keyName);
  }
}

TEST(ProjectIdentity, RememberedFromTheHostAskingTwice) {
  TestHost host;
  host.projectFile = "C:\\Work\\Demo.dpr";
  RememberIdeProjectIdentity(&host);
  EXPECT_EQ(DadorerFolder, "C:\\Work");
  EXPECT_EQ(DadorerName, "Demo");
  // Pins the number of questions in one call, before the second call below adds its own.
  EXPECT_EQ(host.CountOf("DadorerFileName"), 2);

  host.projectFile.reset();  // a host that answers null
  RememberIdeProjectIdentity(&host);
  // A null answer must clear the remembered pair, or the previous project's identity would stay in
  // force.
  EXPECT_EQ(DadorerFolder, "");
  EXPECT_EQ(DadorerName, "");
}

// ---- binding store --------------------------------------------------------

class BindingStoreTest : public ::testing::Test {
 protected:
  // A project folder of this run only, so that nothing else's bindings are touched.
  std::string folder = "C:\\ZezBindings" + std::to_string(GetCurrentProcessId()) + "\\Work";
  // Every key handed out by Key; TearDown deletes exactly these, so a key built another way would
  // stay in the registry.
  std::vector<std::string> keys;

  // Get a key here before writing to it: the same call that computes the name also signs it up for
  // removal.
  std::string Key(const std::string& projectFile) {
    std::string key = BindingKeyName(DadorerFolderOf(projectFile), DadorerNameOf(projectFile));
    keys.push_back(key);
    return key;
  }
  // Runs after a failed assertion too. Some keys were never written or are already gone, so
  // DeleteBinding has to accept a missing key.
  void TearDown() override {
    for (const auto& k : keys)
      DeleteBinding(k);
  }
  // BindingRoot ends in a backslash, so the key name is simply appended.
  static std::string RawPath(const std::string& key) { return std::string(BindingRoot) + key; }
  // Writes straight to the registry to store types and sizes that WriteBinding is not asked for. A
  // failed ASSERT leaves only this helper; the calling test runs on.
  static void WriteRaw(const std::string& key, DWORD type, const void* data, DWORD size) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, RawPath(key).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(h, BindingValueName, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(h);
  }
};

TEST_F(BindingStoreTest, NamesAndRootAreTheFixedOnes) {
  // Spelled out as literals so that a change to either constant fails here.
  EXPECT_STREQ(BindingRoot, "SOFTWARE\\Borland\\Delphi\\Tallowin\\");
  EXPECT_STREQ(BindingValueName, "Dadorer Path");
}

TEST_F(BindingStoreTest, WrittenValueIsOneStringInOneKeyAndReadsBack) {
  const std::string locator = "C:\\Projects\\Demo Project.cvp";
  std::string key = Key(folder + "\\Demo.dpr");
  WriteBinding(key, BindingValueName, locator);
  EXPECT_EQ(ReadBinding(key, BindingValueName), locator);

  // One key directly under the root (no nesting by folder), a REG_SZ with
  // its terminator, the text unchanged.
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, RawPath(key).c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
  char buf[512] = {};
  // The size goes in as the room in buf and comes back as the number of bytes stored.
  DWORD size = sizeof buf, type = 0;
  ASSERT_EQ(
      RegQueryValueExA(h, "Dadorer Path", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
      ERROR_SUCCESS);
  RegCloseKey(h);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The locator has 28 characters, so 29 bytes are expected.
  EXPECT_EQ(size, locator.size() + 1);
  EXPECT_EQ(std::string(buf), locator);
  // A backslash in the key name would make the registry nest keys, starting with one called "C:".
  // Slashes are ordinary characters there, so no such key may appear.
  HKEY nested = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(BindingRoot) + "C:").c_str(), 0, KEY_READ,
                          &nested),
            ERROR_SUCCESS);

  // Rewriting replaces the value.
  WriteBinding(key, BindingValueName, "[Main Server] Demo");
  EXPECT_EQ(ReadBinding(key, BindingValueName), "[Main Server] Demo");
}

// The two spellings are different strings but one registry key, since the registry ignores case in
// key names. Writing by one and deleting by the other must therefore act on the same binding.
TEST_F(BindingStoreTest, KeyNamesCompareWithoutRegardToCase) {
  std::string upper = Key(folder + "\\Demo.dpr");
  std::string lower = Key(zeztest::Lower(folder) + "\\DEMO.DPR");
  WriteBinding(upper, BindingValueName, "C:\\P\\Demo.cvp");
  EXPECT_EQ(ReadBinding(lower, BindingValueName), "C:\\P\\Demo.cvp");
  DeleteBinding(lower);
  EXPECT_EQ(ReadBinding(upper, BindingValueName), "");
}

// Only ".dpr" is cut from a name, so these keys end in "Demo" and "Demo.dpk" and do not collide.
TEST_F(BindingStoreTest, ProjectAndPackageOfOneNameAreBoundApart) {
  std::string dpr = Key(folder + "\\Demo.dpr");
  std::string dpk = Key(folder + "\\Demo.dpk");
  ASSERT_NE(dpr, dpk);
  WriteBinding(dpr, BindingValueName, "C:\\P\\App.cvp");
  WriteBinding(dpk, BindingValueName, "C:\\P\\Package.cvp");
  EXPECT_EQ(ReadBinding(dpr, BindingValueName), "C:\\P\\App.cvp");
  EXPECT_EQ(ReadBinding(dpk, BindingValueName), "C:\\P\\Package.cvp");
}

TEST_F(BindingStoreTest, ProjectWithoutFolderHasAKeyOfItsOwn) {
  // The fixture's folder is not part of this key, so the process id goes into the name to keep
  // runs apart.
  std::string key = Key("Demo" + std::to_string(GetCurrentProcessId()) + ".dpr");
  EXPECT_EQ(key.front(), '/');
  WriteBinding(key, BindingValueName, "C:\\P\\Bare.cvp");
  EXPECT_EQ(ReadBinding(key, BindingValueName), "C:\\P\\Bare.cvp");
}

TEST_F(BindingStoreTest, AbsentUnreadableOrOverlongValuesReadAsEmpty) {
  std::string missingKey = Key(folder + "\\Never.dpr");
  EXPECT_EQ(ReadBinding(missingKey, BindingValueName), "");

  std::string key = Key(folder + "\\Odd.dpr");
  WriteBinding(key, "Other Value", "C:\\P\\x.cvp");
  EXPECT_EQ(ReadBinding(key, BindingValueName), "") << "the key exists but the value does not";

  // The limit is 260 bytes with the terminator: 259 characters just fit, while 260 would need 261
  // and must read as empty, not as a shortened path.
  std::string longest(259, 'a');
  WriteBinding(key, BindingValueName, longest);
  EXPECT_EQ(ReadBinding(key, BindingValueName), longest);

  for (size_t n : {260u, 300u, 5000u}) {
    WriteBinding(key, BindingValueName, std::string(n, 'b'));
    EXPECT_EQ(ReadBinding(key, BindingValueName), "") << n << " characters do not fit";
  }

  // The value name is right but the type is not, so the four bytes of the number must not be taken
  // for text.
  DWORD number = 42;
  WriteRaw(key, REG_DWORD, &number, sizeof number);
  EXPECT_EQ(ReadBinding(key, BindingValueName), "");

  // A string stored without its terminator still reads as the text.
  const char bare[] = {'C', ':', '\\', 'x'};
  // The array has no terminator and its size is 4, so the reader has to end the text itself.
  WriteRaw(key, REG_SZ, bare, sizeof bare);
  EXPECT_EQ(ReadBinding(key, BindingValueName), "C:\\x");
}

// The second delete meets a key that is already gone, and TearDown then deletes it a third time.
TEST_F(BindingStoreTest, DeletedBindingReadsAsEmptyAndDeletingTwiceIsHarmless) {
  std::string key = Key(folder + "\\Gone.dpr");
  WriteBinding(key, BindingValueName, "C:\\P\\Gone.cvp");
  DeleteBinding(key);
  EXPECT_EQ(ReadBinding(key, BindingValueName), "");
  DeleteBinding(key);
  EXPECT_EQ(ReadBinding(key, BindingValueName), "");
}

// ---- the project file list ------------------------------------------------

TEST(DadorerFileList, RefreshMergesBothEnumerationsOnceEachInHostOrder) {
  // Of the twelve answers five remain. The primary six lose an empty and a null one; the secondary
  // six add only Unit1.dfm, because the others are empty or repeat a path in another case. The
  // spelling seen first is the one kept.
  TestHost host;
  // Accented letters of the code page fold too ("\xC4" and "\xE4" are A and a with
  // umlaut in code page 1252, which the test prefix uses).
  ASSERT_EQ(GetACP(), 1252u) << "the accented names below are written in code page 1252";
  // The literal is split after the escape because a hex escape takes in every hex digit that
  // follows, and the "b" would be read as one.
  const std::string accented =
      "C:\\\xC4rger\\\xDC"
      "bung.pas";
  const std::string accentedOtherCase =
      "c:\\\xE4RGER\\\xFC"
      "BUNG.PAS";
  host.primary = {"C:\\A\\Unit1.pas", std::string(),        std::nullopt,
                  "C:\\A\\Unit2.pas", "C:\\A\\Missing.pas", accented};
  host.secondary = {"c:\\a\\UNIT1.PAS", "C:\\A\\Unit1.dfm", "C:\\A\\UNIT2.pas", "",
                    "C:\\A\\unit1.DFM", accentedOtherCase};
  DadorerFileList list;
  // Stands for an entry of an earlier refresh. Neither enumeration names it, so it must be gone
  // afterwards.
  list.Append("C:\\Stale.pas");
  RefreshDadorerFileList(&host, &list);

  std::vector<std::string> paths;
  for (const auto& e : list) {
    paths.push_back(e->path);
    EXPECT_EQ(e->kind, 1);
    EXPECT_EQ(e->note, "");
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"C:\\A\\Unit1.pas", "C:\\A\\Unit2.pas",
                                             "C:\\A\\Missing.pas", accented, "C:\\A\\Unit1.dfm"}));

  // Each count once, then each index in order, first enumeration first.
  std::vector<std::string> expected = {"PrimaryFileCount"};
  // Skipped and repeated names are asked for like the rest, so six questions follow each count and
  // the whole refresh makes 14 calls.
  expected.insert(expected.end(), 6, "PrimaryFileName");
  expected.push_back("SecondaryFileCount");
  expected.insert(expected.end(), 6, "SecondaryFileName");
  EXPECT_EQ(host.calls, expected);
}

TEST(DadorerFileList, CountsThatDoNotMatchTheNamesAreSurvived) {
  TestHost host;
  host.primary = {"C:\\A\\One.pas"};
  host.primaryCount = 4;  // asks past the host's names: null answers, skipped
  host.secondary = {"C:\\A\\Two.pas"};
  // A negative count must mean no names at all, so Two.pas is not fetched.
  host.secondaryCount = -3;
  DadorerFileList list;
  RefreshDadorerFileList(&host, &list);
  ASSERT_EQ(list.Count(), 1u);
  // Positions in the list start at 1, not 0.
  EXPECT_EQ(list.At(1)->path, "C:\\A\\One.pas");

  // Without a host there is nothing to merge, but the old entries are cleared all the same.
  RefreshDadorerFileList(nullptr, &list);
  EXPECT_TRUE(list.IsEmpty());
}

TEST(DadorerFileList, FindAndRemoveByPathWithoutRegardToCase) {
  DadorerFileList list;
  list.Append("C:\\A\\Unit1.pas");
  // Append returns the list's own entry, which lets the check below compare Find's result by
  // address.
  DadorerFileEntry* two = list.Append("C:\\A\\Unit2.pas");
  EXPECT_EQ(list.Find("c:\\a\\UNIT2.PAS"), two);
  EXPECT_EQ(list.Find("C:\\A\\Unit3.pas"), nullptr);
  EXPECT_TRUE(list.Remove(two));
  // The entry has left the list by now; the call must report that and leave Unit1 in place.
  EXPECT_FALSE(list.Remove(two));
  EXPECT_EQ(list.Count(), 1u);
}

// ---- credential cache -----------------------------------------------------

TEST(CredentialCache, LookupIgnoresCaseAndTellsPairsApart) {
  PasswordCache cache;
  std::string password;
  EXPECT_FALSE(cache.Lookup("C:\\P\\Demo.cvp", "Alice", password));

  cache.Store("C:\\P\\Demo.cvp", "Alice", "secret");
  ASSERT_TRUE(cache.Lookup("c:\\p\\DEMO.CVP", "ALICE", password));
  EXPECT_EQ(password, "secret");
  // Both halves of the pair must match: a known locator with another user finds nothing, nor does
  // a known user with another locator.
  EXPECT_FALSE(cache.Lookup("C:\\P\\Demo.cvp", "Bob", password));
  EXPECT_FALSE(cache.Lookup("C:\\P\\Other.cvp", "Alice", password));

  // Storing under another spelling must replace the password, so the original spelling finds the
  // new one and not "secret".
  cache.Store("c:\\p\\demo.cvp", "alice", "changed");
  ASSERT_TRUE(cache.Lookup("C:\\P\\Demo.cvp", "Alice", password));
  EXPECT_EQ(password, "changed");

  // A "!" inside a locator or a user name does not make two pairs one.
  cache.Store("[Srv] a!b", "c", "first");
  // Joined with a "!", both pairs would read "[Srv] a!b!c", and this store would overwrite the
  // first.
  cache.Store("[Srv] a", "b!c", "second");
  ASSERT_TRUE(cache.Lookup("[Srv] a!b", "c", password));
  EXPECT_EQ(password, "first");
  ASSERT_TRUE(cache.Lookup("[Srv] a", "b!c", password));
  EXPECT_EQ(password, "second");
}

// ---- short folder names ---------------------------------------------------

TEST(ShortPathOf, ExistingCreatableAndImpossibleFolders) {
  EXPECT_EQ(ShortPathOf(""), "");

  std::string base = zeztest::MakeTempFolder("short path");
  std::string existing = base + "\\A Folder With Blanks\\";
  ASSERT_TRUE(CreateDirectoryA(existing.c_str(), nullptr));
  EXPECT_EQ(ShortPathOf(existing), zeztest::SystemShortPath(existing));

  // A folder that does not exist yet is made for a moment to learn its
  // short name, and is gone again afterwards.
  std::string missing = base + "\\Not There Yet\\";
  std::string got = ShortPathOf(missing);
  EXPECT_FALSE(zeztest::FolderExists(missing));
  EXPECT_FALSE(got.empty());
  // Checks only that the long name is gone, since the exact short form is chosen by the system.
  EXPECT_EQ(got.find("Not There Yet"), std::string::npos) << got;

  // One that cannot be made comes back unchanged.
  std::string impossible = base + "\\no such parent\\child\\";
  // The parent is missing as well, and creating a folder makes only one level, so even the brief
  // creation fails. The next check shows that no parent was made on the way.
  EXPECT_EQ(ShortPathOf(impossible), impossible);
  EXPECT_FALSE(zeztest::FolderExists(base + "\\no such parent"));
  zeztest::RemoveTree(base);
}

// The quotes cover the program alone, because its folder may hold blanks. The locator follows bare
// even when it has blanks itself, and an empty one leaves no trailing blank. The folder must end
// in a backslash, as the expected text shows nothing added between it and the program name.
TEST(WorkstationCommandLine, ProgramQuotedAndLocatorUnchangedAfterOneBlank) {
  EXPECT_EQ(WorkstationCommandLine("c:\\progra~1\\corvid\\", ""),
            "\"c:\\progra~1\\corvid\\Corvid.Exe\"");
  EXPECT_EQ(WorkstationCommandLine("c:\\program files\\corvid\\", "[Main Server] My Project"),
            "\"c:\\program files\\corvid\\Corvid.Exe\" [Main Server] My Project");
}

}  // namespace
