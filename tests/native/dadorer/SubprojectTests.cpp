#include "TestSupport.h"

using namespace dadtest;

class SubprojectTest : public ProjectFixture {};

TEST_F(SubprojectTest, AddingChecksNameAndFolder) {
  auto d = Create();
  ScmSubproject* root = d->RootSubproject(&notify_);
  ScmSubproject* src =
      d->AddSubproject(&notify_, nullptr, root, "src", work_ + "src", 0, "", "", 0, "");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->WorkingDir(), work_ + "src" + kSep);  // the separator is added
  EXPECT_EQ(src->Parent(), root);
  EXPECT_EQ(src->Dadorer(), d.get());
  struct Case {
    const char* what;
    std::string name, dir;
    int code;
  };
  // Each row breaks one rule and is otherwise valid. The first uses a folder of its own, so only
  // the name can clash with src; the third shows that a name of blanks counts as empty.
  const Case cases[] = {
      {"same name, other case", "SRC", work_ + "x", kScmErrDuplicate},
      {"exclamation mark", "a!b", work_ + "x", kScmErrInvalidArgument},
      {"empty name", "  ", work_ + "x", kScmErrInvalidArgument},
      {"relative folder", "rel", "x" + std::string(1, kSep), kScmErrInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectScmError(c.code, [&] {
      d->AddSubproject(&silent_, nullptr, root, c.name, c.dir, 0, "", "", 0, "");
    });
  }
  // The same name under another parent is fine.
  EXPECT_NE(d->AddSubproject(&notify_, nullptr, src, "src", work_ + "src" + kSep + "src", 0, "", "",
                             0, ""),
            nullptr);
}

// With security, every member's check-out writes into a subproject's
// working folder: a member may make one inside its parent's folder only; the
// administrator anywhere. A ".." step is no one's, as it reads as inside.
TEST_F(SubprojectTest, AFolderOutsideItsParentsIsTheAdministratorsToGive) {
  auto d = Create(true);
  ScmUser* admin = d->CurrentUser();
  d->AddUser(&notify_, admin, "bob", "bob-pw1", 0, 0, 0);
  ScmSubproject* root = d->RootSubproject(&notify_);
  const std::string other = root_ + "home" + kSep + "alice" + kSep + ".ssh" + kSep;
  auto asBob = Open();
  ScmUser* bob = asBob->Login(&notify_, "bob", "bob-pw1");
  ScmSubproject* bobRoot = asBob->RootSubproject(&notify_);
  ScmSubproject* forms =
      asBob->AddSubproject(&notify_, bob, bobRoot, "Forms", work_ + "Forms", 0, "", "", 0, "");
  ASSERT_NE(forms, nullptr);
  struct Case {
    const char* what;
    ScmSubproject* parent;
    std::string folder;
    int code;
  };
  const std::string up = std::string("..") + kSep;
  const Case cases[] = {
      {"another user's folder", bobRoot, other, kScmErrAccessDenied},
      {"the parent's sibling", forms, work_ + "Data", kScmErrAccessDenied},
      {"\"..\" steps out of the parent's folder", bobRoot, work_ + up + up + "alice",
       kScmErrInvalidArgument},
      {"a \".\" step", bobRoot, work_ + "." + kSep + "x", kScmErrInvalidArgument},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectScmError(c.code, [&] {
      asBob->AddSubproject(&silent_, bob, c.parent, "Sub" + std::to_string(ran), c.folder, 0, "",
                           "", 0, "");
    });
    ++ran;
  }
  EXPECT_EQ(ran, 4);
  EXPECT_EQ(asBob->RootSubproject()->Children().size(), 1u);
  // The administrator may; ".." is refused to the administrator as well.
  EXPECT_NE(d->AddSubproject(&notify_, admin, root, "Keys", other, 0, "", "", 0, ""), nullptr);
  ExpectScmError(kScmErrInvalidArgument, [&] {
    d->AddSubproject(&silent_, admin, root, "Up", work_ + up + "x", 0, "", "", 0, "");
  });
}

TEST_F(SubprojectTest, ChildWalkFindChildAndPersistedProperties) {
  {
    auto d = Create();
    ScmSubproject* root = d->RootSubproject();
    for (const char* n : {"forms", "units", "res"})
      d->AddSubproject(&notify_, nullptr, root, n, work_ + n + kSep, 1, "make", "test", 1, "*.dcu");
  }
  // The creating object is gone by now, so everything checked below comes from the project file.
  auto d = Open();
  d->Login(&notify_, "admin", "");
  ScmSubproject* root = d->RootSubproject(&notify_);
  std::vector<std::string> names;
  // The walk's position is kept in root, between FirstChildSubproject and the NextChildSubproject
  // calls. Children come sorted by name, not in the order they were added: forms, units, res is
  // walked as forms, res, units.
  for (ScmSubproject* c = root->FirstChildSubproject(); c; c = root->NextChildSubproject())
    names.push_back(c->EntityName());
  EXPECT_EQ(names, (std::vector<std::string>{"forms", "res", "units"}));
  // A finished walk stays finished; asking again does not start over.
  EXPECT_EQ(root->NextChildSubproject(), nullptr);
  ScmSubproject* units = root->FindChild("UNITS", 0);
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(root->FindChild("nothing", 0), nullptr);
  EXPECT_EQ(units->ForceDefaultWorkDir(), 1);
  EXPECT_EQ(units->BuildCommand(), "make");
  EXPECT_EQ(units->TestCommand(), "test");
  EXPECT_TRUE(units->UseExcludeList());
  EXPECT_EQ(units->ExcludeList(), "*.dcu");
  // Both setters run between BeginUpdate and EndUpdate, and the project opened afterwards must see
  // the two new values although d is still open.
  units->BeginUpdate();
  units->SetExcludeList("*.~*");
  units->SetForceDefaultWorkDir(0);
  units->EndUpdate();
  auto again = Open();
  ScmSubproject* u2 = again->RootSubproject()->FindChild("units", 0);
  EXPECT_EQ(u2->ExcludeList(), "*.~*");
  EXPECT_EQ(u2->ForceDefaultWorkDir(), 0);
}

// A list covers its subproject and every subproject below it that has no
// list of its own; one that uses a list of its own (even an empty one)
// follows it, and so does its subtree. A list kept while not in use covers
// nothing.
TEST_F(SubprojectTest, ASubprojectWithoutAListOfItsOwnFollowsItsParents) {
  auto d = Create();
  ScmSubproject* root = d->RootSubproject();
  root->SetUseExcludeList(1);
  root->SetExcludeList("*.dcu;*.~*");
  auto add = [&](ScmSubproject* parent, const char* name, int use, const char* list) {
    std::string dir = parent->WorkingDir() + name + kSep;
    return d->AddSubproject(&notify_, nullptr, parent, name, dir, 0, "", "", use, list);
  };
  ScmSubproject* forms = add(root, "forms", 0, "");
  ScmSubproject* dialogs = add(forms, "dialogs", 0, "");
  ScmSubproject* res = add(root, "res", 1, "*.res");
  ScmSubproject* icons = add(res, "icons", 0, "");
  ScmSubproject* everything = add(root, "everything", 1, "");
  ScmSubproject* kept = add(root, "kept", 0, "*.txt");  // a list not in use
  struct Case {
    ScmSubproject* subproject;
    const char* applied;
  } cases[] = {
      {root, "*.dcu;*.~*"}, {forms, "*.dcu;*.~*"}, {dialogs, "*.dcu;*.~*"}, {res, "*.res"},
      {icons, "*.res"},     {everything, ""},      {kept, "*.dcu;*.~*"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.subproject->AppliedExcludeList(), c.applied) << c.subproject->EntityName();
  // Each keeps its own list as it is.
  EXPECT_EQ(forms->ExcludeList(), "");
  EXPECT_EQ(kept->ExcludeList(), "*.txt");
  // The same from a fresh process, and with the root's list out of use.
  auto again = Open();
  again->Login(&notify_, "admin", "");
  ScmSubproject* root2 = again->RootSubproject(&notify_);
  ScmSubproject* dialogs2 = root2->FindChild("dialogs", 1);
  ASSERT_NE(dialogs2, nullptr);
  EXPECT_EQ(dialogs2->AppliedExcludeList(), "*.dcu;*.~*");
  root2->SetUseExcludeList(0);
  EXPECT_EQ(dialogs2->AppliedExcludeList(), "");
  EXPECT_EQ(root2->FindChild("icons", 1)->AppliedExcludeList(), "*.res");
}

TEST_F(SubprojectTest, FindFileMatchesTheFullPathWithoutRegardToCase) {
  auto d = Create();
  ScmSubproject* root = d->RootSubproject();
  ScmSubproject* sub =
      d->AddSubproject(&notify_, nullptr, root, "forms", work_ + "forms", 0, "", "", 0, "");
  // WriteFile opens a stream, which does not make missing folders.
  std::filesystem::create_directories(work_ + "forms");
  WriteFile(sub->WorkingDir() + "Main.dfm", "object Form1\nend\n");
  ScmFile* f = d->AddFile(&notify_, nullptr, sub, "Main.dfm", 1, "", "", "", 0, 0, 0, 0, 0, 0, 1);
  std::string path = sub->WorkingDir() + "Main.dfm";
  std::string upper = path;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(sub->FindFile(path, 0), f);
  EXPECT_EQ(sub->FindFile(upper, 0), f);
  // The whole path has to match: the file name alone, in the parent's folder, finds nothing.
  EXPECT_EQ(sub->FindFile(work_ + "Main.dfm", 0), nullptr);
  // With 0 as the second argument just the subproject's own files are searched; with 1 the search
  // also goes down into its children, so root finds the file in forms.
  EXPECT_EQ(root->FindFile(path, 0), nullptr);
  EXPECT_EQ(root->FindFile(path, 1), f);
  EXPECT_EQ(f->WorkingFilePath(), path);
  EXPECT_EQ(d->FindSubprojectByWorkingDir(sub->WorkingDir()), sub);
}

// A newly opened project reads every list in one pass; a list taken from
// that pass must still show what changed in the project after it, whether
// another user changed it or this process inside a change set.
TEST_F(SubprojectTest, ListsReadInOnePassShowLaterChanges) {
  std::vector<std::string> folders = {"one", "two"};
  {
    auto d = Create();
    for (const std::string& name : folders) {
      std::filesystem::create_directories(work_ + name);
      ScmSubproject* s = d->AddSubproject(&notify_, nullptr, d->RootSubproject(), name,
                                          work_ + name, 0, "", "", 0, "");
      // Added in an order that is neither sorted by byte nor without regard to case; the lists
      // below must come back as A.pas, b.pas, c.pas.
      for (const char* file : {"b.pas", "A.pas", "c.pas"}) {
        WriteFile(s->WorkingDir() + file, std::string(file) + "\n");
        d->AddFile(&notify_, nullptr, s, file, 1, "", "", "", 0, 0, 0, 0, 0, 0, 1);
      }
    }
  }
  // Joins the names in list order, each followed by a blank, so one string comparison checks both
  // content and order.
  auto names = [](ScmSubproject* s) {
    std::string out;
    for (ScmFile* f : s->Files())
      out += f->EntityName() + " ";
    return out;
  };
  auto open = [&] {
    auto d = Open();
    d->Login(&notify_, "admin", "secret1");
    return d;
  };
  // Children are sorted by name, so index 0 is one and index 1 is two.
  auto subs = [](ScmDadorer& d) { return d.RootSubproject()->Children(); };

  // Another user changes the second list after the pass.
  {
    auto d = open();
    // A second object on the same file plays the other user.
    auto other = open();
    ASSERT_EQ(subs(*d).size(), 2u);
    // Reads the first list only. The second is first asked for after the other user's changes, so
    // an answer kept from the pass would still show b.pas and lack D.pas.
    EXPECT_EQ(names(subs(*d)[0]), "A.pas b.pas c.pas ");
    ScmSubproject* two = subs(*other)[1];
    WriteFile(two->WorkingDir() + "D.pas", "d\n");
    other->AddFile(&notify_, nullptr, two, "D.pas", 1, "", "", "", 0, 0, 0, 0, 0, 0, 1);
    two->FindFileByName("b.pas")->RemoveFromDadorer(&notify_, nullptr, 0);
    EXPECT_EQ(names(subs(*d)[1]), "A.pas c.pas D.pas ");
  }
  // This process adds to the second list inside a change set, then drops
  // the set.
  {
    auto d = open();
    EXPECT_EQ(names(subs(*d)[0]), "A.pas b.pas c.pas ");
    ScmChangeSet set(d.get(), &notify_);
    ScmSubproject* two = subs(*d)[1];
    WriteFile(two->WorkingDir() + "e.pas", "e\n");
    d->AddFile(&notify_, nullptr, two, "e.pas", 1, "", "", "", 0, 0, 0, 0, 0, 0, 1);
    // The addition is visible inside the open set; after Abandon the same subproject object must
    // list the earlier three files again, without being reopened.
    EXPECT_EQ(names(two), "A.pas c.pas D.pas e.pas ");
    set.Abandon();
    EXPECT_EQ(names(two), "A.pas c.pas D.pas ");
  }
}

// A working folder leads a fresh process straight down to its subproject,
// reading the subprojects on the way only; the lists it did not read still
// come whole later, holding the very objects the walk made. A project made
// before the index of working folders gets it at its next open.
TEST_F(SubprojectTest, AWorkingFolderLeadsStraightToItsSubproject) {
  const std::string index =
      "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = "
      "'subprojects_working_dir'";
  {
    auto d = Create();
    EXPECT_EQ(QueryInt(projectPath_, index), 1) << "a new project has it";
    ScmSubproject* root = d->RootSubproject();
    for (const char* name : {"c", "a", "b"}) {
      ScmSubproject* s =
          d->AddSubproject(&notify_, nullptr, root, name, work_ + name, 0, "", "", 0, "");
      for (const char* kid : {"y", "x"})
        d->AddSubproject(&notify_, nullptr, s, kid, s->WorkingDir() + kid, 0, "", "", 0, "");
    }
  }
  ExecSql(projectPath_, "DROP INDEX subprojects_working_dir");
  auto d = Open();
  EXPECT_EQ(QueryInt(projectPath_, index), 1) << "an older project gets it at its open";
  d->Login(&notify_, "admin", "secret1");
  std::string deep = work_ + "b" + kSep + "x";
  for (char& c : deep)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ScmSubproject* x = d->FindSubprojectByWorkingDir(deep);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->EntityName(), "x");
  ASSERT_NE(x->Parent(), nullptr);
  EXPECT_EQ(x->Parent()->EntityName(), "b");
  EXPECT_EQ(x->Parent()->Parent(), d->RootSubproject());
  EXPECT_EQ(d->FindSubprojectByWorkingDir(work_ + "b"), x->Parent());
  EXPECT_EQ(d->FindSubprojectByWorkingDir(work_ + "nowhere"), nullptr);
  auto names = [](ScmSubproject* s) {
    std::string out;
    for (ScmSubproject* c : s->Children())
      out += c->EntityName() + " ";
    return out;
  };
  EXPECT_EQ(names(d->RootSubproject()), "a b c ");
  EXPECT_EQ(names(x->Parent()), "x y ");
  EXPECT_EQ(x->Parent()->FindChild("x", 0), x);
  EXPECT_EQ(d->RootSubproject()->FindChild("b", 0), x->Parent());
}
