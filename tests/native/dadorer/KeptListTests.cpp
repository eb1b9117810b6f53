// The file lists a newly opened project takes from the workspace record
// instead of the project's file table: only while the project is in the
// state they were kept for, never when another process changed it since or a
// copy of the project file was put back and changed again, and never in part.

#include <filesystem>

#include "TestSupport.h"
#include "dadorer/ScmTesting.h"
#include "text/Text.h"
#include "workspace/FileRecordPack.h"

using namespace dadtest;

namespace {
// Checks the file out, edits it and checks it in.
int Edit(ScmFile* f, ScmNotify* n) {
  if (f->CheckOutFile(n, nullptr, kScmLeaveLock, 0, "", ScmDateTime::Unset(), 1, 1, "", 0) != 1)
    return 0;
  WriteFile(f->WorkingFilePath(), ReadFile(f->WorkingFilePath()) + "edited\n");
  return f->CheckInFile(n, nullptr, 2, 0, 0, 0, 0, 0, "edit", "", "", 0, ScmDateTime::Unset());
}

}  // namespace

class KeptListTest : public ProjectFixture {
 protected:
  // Each machine has a workspace record of its own; "fresh" ones have kept
  // nothing, so they list what the project's table holds.
  std::unique_ptr<ScmDadorer> OpenOn(const std::string& machine, const std::string& user = "admin",
                                     const std::string& password = "secret1") {
    std::filesystem::create_directories(root_ + machine);
    dadorer::testing::SetWorkspaceRecordFolder(root_ + machine);
    auto d = Open();
    d->Login(&notify_, user, password);
    return d;
  }
  std::string RecordOf(const std::string& machine) {
    return root_ + machine + kSep + "workspace.db";
  }
  // Every file of every subproject: name, tip, lock holder.
  static std::string Listing(ScmDadorer& d) {
    std::string out;
    std::vector<ScmSubproject*> subs{d.RootSubproject()};
    for (std::size_t i = 0; i < subs.size(); ++i) {
      for (ScmSubproject* c : subs[i]->Children())
        subs.push_back(c);
      out += "[" + subs[i]->EntityName() + "]\n";
      for (ScmFile* f : subs[i]->Files())
        out += f->EntityName() + " r" + std::to_string(f->TipRevisionNumber()) + " " +
               f->LockHolderName() + "\n";
    }
    return out;
  }
  std::string ListingOn(const std::string& machine) {
    auto d = OpenOn(machine);
    return Listing(*d);
  }
  // admin and bob; a.pas and b.pas in the root, c.pas in subproject Sub.
  void MakeProject() {
    dadorer::testing::SetWorkspaceRecordFolder(root_ + "setup");
    auto d = Create();
    d->AddUser(&notify_, nullptr, "bob", "bob-pw", 0, 0, 0);
    AddText(*d, "a.pas", "a\n");
    AddText(*d, "b.pas", "b\n");
    std::filesystem::create_directories(work_ + "Sub");
    ScmSubproject* sub = d->AddSubproject(&notify_, d->CurrentUser(), nullptr, "Sub", work_ + "Sub",
                                          1, "", "", 0, "");
    WriteFile(work_ + "Sub" + kSep + "c.pas", "c\n");
    d->AddFile(&notify_, d->CurrentUser(), sub, "c.pas", 1, "", "first", "", 0, 0, 0, 0, 0, 0, 1);
  }
  long long Serial() { return QueryInt(projectPath_, "SELECT max(serial) FROM changes"); }
};

TEST_F(KeptListTest, WhileTheProjectIsUnchangedItsListsComeFromTheRecord) {
  MakeProject();
  const std::string table = ListingOn("A");
  ASSERT_EQ(QueryInt(RecordOf("A"), "SELECT count(*) FROM file_list_heads"), 1);
  EXPECT_EQ(ListingOn("A"), table);
  // A write that bypasses the project library leaves no change behind: the
  // next process on machine A still lists what was kept, one on a machine
  // that kept nothing lists the table.
  ExecSql(projectPath_, "UPDATE files SET tip_number = 7 WHERE name = 'a.pas'");
  EXPECT_EQ(ListingOn("A"), table);
  EXPECT_NE(ListingOn("fresh"), table);
}

// Whatever another process changes, the next process lists it.
TEST_F(KeptListTest, EveryChangeMadeSinceTheListsWereKeptIsListed) {
  struct Case {
    const char* what;
    void (*change)(ScmDadorer& bob, const std::string& work, ScmNotify* n);
  };
  const Case cases[] = {
      {"check-in",
       [](ScmDadorer& bob, const std::string& work, ScmNotify* n) {
         ASSERT_EQ(Edit(bob.RootSubproject()->FindFileByName("a.pas"), n), 1);
       }},
      {"lock",
       [](ScmDadorer& bob, const std::string&, ScmNotify* n) {
         ASSERT_TRUE(
             bob.RootSubproject()->FindFileByName("b.pas")->LockForUser(n, nullptr, 0, "", 0));
       }},
      {"add",
       [](ScmDadorer& bob, const std::string& work, ScmNotify* n) {
         WriteFile(work + "d.pas", "d\n");
         ASSERT_NE(bob.AddFile(n, bob.CurrentUser(), bob.RootSubproject(), "d.pas", 1, "", "first",
                               "", 0, 0, 0, 0, 0, 0, 1),
                   nullptr);
       }},
      {"remove",
       [](ScmDadorer& bob, const std::string&, ScmNotify* n) {
         ASSERT_TRUE(
             bob.RootSubproject()->FindChild("Sub", 0)->FindFileByName("c.pas")->RemoveFromDadorer(
                 n, nullptr, 0));
       }},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    MakeProject();
    const std::string before = ListingOn("A");
    {
      auto bob = OpenOn("B", "bob", "bob-pw");
      c.change(*bob, work_, &silent_);
    }
    const std::string now = ListingOn("fresh");
    EXPECT_NE(now, before);
    EXPECT_EQ(ListingOn("A"), now);
    ++ran;
  }
  EXPECT_EQ(ran, 4);
}

// A copy of the project file put back (a restored backup) and changed again
// reaches the serial the kept lists were made at, in another state.
TEST_F(KeptListTest, ACopyPutBackAndChangedAgainIsNotTakenForTheStateKept) {
  MakeProject();
  ListingOn("A");
  const std::string backup = root_ + "backup";
  std::filesystem::copy(root_ + "Demo.VLT", backup + ".VLT",
                        std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(projectPath_, backup + ".cvp");
  {
    auto bob = OpenOn("B", "bob", "bob-pw");
    ASSERT_EQ(Edit(bob->RootSubproject()->FindFileByName("a.pas"), &silent_), 1);
  }
  const long long serial = Serial();
  const std::string checkedIn = ListingOn("A");  // kept at that serial
  std::filesystem::remove_all(root_ + "Demo.VLT");
  std::filesystem::copy(backup + ".VLT", root_ + "Demo.VLT",
                        std::filesystem::copy_options::recursive);
  std::filesystem::remove(projectPath_);
  std::filesystem::copy_file(backup + ".cvp", projectPath_);
  {
    auto bob = OpenOn("B", "bob", "bob-pw");
    ASSERT_TRUE(
        bob->RootSubproject()->FindFileByName("a.pas")->LockForUser(&silent_, nullptr, 0, "", 0));
  }
  ASSERT_EQ(Serial(), serial);
  const std::string locked = ListingOn("fresh");
  ASSERT_NE(locked, checkedIn);
  EXPECT_EQ(ListingOn("A"), locked);
}

// Kept lists that are not whole and as written are not used, and are made
// again: a part's bytes changed, a part missing (a subproject of more files
// than one part holds), the head damaged.
TEST_F(KeptListTest, DamagedOrMissingPartsAreNotTrusted) {
  MakeProject();
  {
    dadorer::testing::SetWorkspaceRecordFolder(root_ + "setup");
    auto d = Open();
    d->Login(&notify_, "admin", "secret1");
    d->BeginChangeSet(&notify_);
    for (int i = 0; i < 600; ++i)
      AddText(*d, "many" + std::to_string(i) + ".pas", std::to_string(i) + "\n");
    d->CommitChangeSet(&notify_);
  }
  const std::string table = ListingOn("fresh");
  const char* damages[] = {
      "UPDATE file_lists SET records = CAST(substr(records, 1, 40) || X'00' || substr(records, 42) "
      "AS BLOB) WHERE part = 1",
      "DELETE FROM file_lists WHERE part = 2",
      "UPDATE file_list_heads SET lists = CAST(substr(lists, 1, 8) || X'01' || substr(lists, 10) "
      "AS BLOB)",
  };
  int ran = 0;
  for (const char* damage : damages) {
    SCOPED_TRACE(damage);
    std::filesystem::remove_all(root_ + "A");
    ASSERT_EQ(ListingOn("A"), table);
    ASSERT_GE(QueryInt(RecordOf("A"), "SELECT count(*) FROM file_lists WHERE part = 2"), 1);
    ExecSql(RecordOf("A"), damage);
    EXPECT_EQ(ListingOn("A"), table);
    // Made again by the process that found them damaged or the next one.
    ListingOn("A");
    EXPECT_EQ(QueryInt(RecordOf("A"), "SELECT count(*) FROM file_list_heads"), 1);
    EXPECT_EQ(ListingOn("A"), table);
    ++ran;
  }
  EXPECT_EQ(ran, 3);
}

// A kept list's part reads back every field as packed, whatever the hash's
// form; cut short anywhere, or of another form, it is refused.
TEST(FileRecordPackTest, ReadsBackExactlyAndRefusesAnyPartCutShort) {
  std::vector<dadorer::FileRecord> recs(3);
  recs[0].id = 1;
  recs[0].subprojectId = 7;
  recs[0].name = "Unit1.pas";
  recs[0].tipNumber = 12;
  recs[0].tipHash = dadorer::text::Sha256Hex("a");
  recs[0].tipSize = 5'000'000'000ull;
  recs[0].tipTime = -3;
  recs[1].id = 0x7FFF'FFFF'FFFF'FFFFll;
  recs[1].subprojectId = 7;
  recs[1].name = std::string(300, 'n');
  recs[1].workFolder = "C:\\work\\other\\";
  recs[1].binary = true;
  recs[1].maxDeltaVersions = 4;
  recs[1].maxOmegaVersions = 0xFFFF'FFFFu;
  recs[1].tipHash = "NOT-HEX";
  recs[1].lock = {42, "bob", "a note", 1'700'000'000};
  recs[2].id = 3;
  recs[2].subprojectId = 7;
  recs[2].name = "empty.pas";
  std::vector<const dadorer::FileRecord*> ptrs{&recs[0], &recs[1], &recs[2]};
  std::string part;
  ASSERT_TRUE(dadorer::workspace::PackFileListPart(ptrs, part));

  std::vector<dadorer::FileRecord> back;
  ASSERT_TRUE(dadorer::workspace::UnpackFileListPart(part, back));
  ASSERT_EQ(back.size(), recs.size());
  for (std::size_t i = 0; i < recs.size(); ++i) {
    SCOPED_TRACE(i);
    const dadorer::FileRecord &a = back[i], &b = recs[i];
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.subprojectId, b.subprojectId);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.workFolder, b.workFolder);
    EXPECT_EQ(a.binary, b.binary);
    EXPECT_EQ(a.maxDeltaVersions, b.maxDeltaVersions);
    EXPECT_EQ(a.maxOmegaVersions, b.maxOmegaVersions);
    EXPECT_EQ(a.tipNumber, b.tipNumber);
    EXPECT_EQ(a.tipHash, b.tipHash);
    EXPECT_EQ(a.tipSize, b.tipSize);
    EXPECT_EQ(a.tipTime, b.tipTime);
    EXPECT_EQ(a.lock.userId, b.lock.userId);
    EXPECT_EQ(a.lock.userName, b.lock.userName);
    EXPECT_EQ(a.lock.note, b.lock.note);
    EXPECT_EQ(a.lock.time, b.lock.time);
  }
  std::size_t refused = 0;
  for (std::size_t n = 0; n < part.size(); ++n) {
    std::vector<dadorer::FileRecord> cut;
    refused += !dadorer::workspace::UnpackFileListPart(std::string_view(part).substr(0, n), cut);
  }
  EXPECT_EQ(refused, part.size());
  std::string other = part;
  other[0] = 2;  // another form
  std::vector<dadorer::FileRecord> none;
  EXPECT_FALSE(dadorer::workspace::UnpackFileListPart(other, none));
  EXPECT_FALSE(dadorer::workspace::UnpackFileListPart(part + "x", none));
}
