// Select Subproject on real projects: the hierarchy with its paths, the
// folder pictures as items expand and collapse, the forward-slash refusal,
// and each item's path text freed exactly once however the dialog ends.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "OpeningFixture.h"
#include "connect/SubprojectTreeDialog.h"
#include "ide/EntryPoints.h"
#include "res/opening_res.h"

namespace {

class SubprojectTreeTest : public opentest::OpeningTest {
 protected:
  // Dadorer: A (C (D)), B, and "X/Y" under the top, "A/B" (C) under B: a
  // project of four levels below its top item.
  ScmDadorer* MakeTreeProject() {
    ScmDadorer* d = MakeProject("Dadorer", false);
    ScmUser* admin = d->CurrentUser();
    ScmSubproject* root = d->RootSubproject(nullptr);
    auto add = [&](ScmSubproject* parent, const std::string& name, const std::string& dir) {
      CreateDirectoryA(dir.c_str(), nullptr);
      return d->AddSubproject(nullptr, admin, parent, name, dir, 1, "", "", 0, "");
    };
    ScmSubproject* a = add(root, "A", work + "\\A");
    ScmSubproject* c = add(a, "C", work + "\\A\\C");
    add(c, "D", work + "\\A\\C\\D");
    ScmSubproject* b = add(root, "B", work + "\\B");
    add(root, "X/Y", work + "\\XY");
    ScmSubproject* ab = add(b, "A/B", work + "\\B\\AB");
    add(ab, "C", work + "\\B\\AB\\C");
    return d;
  }
  static HTREEITEM Find(HWND tree, HTREEITEM from, const std::vector<std::string>& path,
                        size_t depth = 0) {
    for (HTREEITEM item = from; item; item = TreeView_GetNextSibling(tree, item)) {
      char text[256] = {};
      TVITEMA data = {};
      data.mask = TVIF_TEXT | TVIF_HANDLE;
      data.hItem = item;
      data.pszText = text;
      data.cchTextMax = sizeof text;
      SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data));
      if (path[depth] != text)
        continue;
      if (depth + 1 == path.size())
        return item;
      return Find(tree, TreeView_GetChild(tree, item), path, depth + 1);
    }
    return nullptr;
  }
  static void KeyDown(HWND tree, UINT key) {
    SendMessageA(tree, WM_KEYDOWN, key, 0);
    SendMessageA(tree, WM_KEYUP, key, 0);
  }
  static int ImageOf(HWND tree, HTREEITEM item) {
    TVITEMA data = {};
    data.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    data.hItem = item;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data));
    EXPECT_EQ(data.iImage, data.iSelectedImage);
    return data.iImage;
  }
  // The message for a refused subproject, as the user reads it.
  static std::string SlashMessage(const std::string& name) {
    return "Subproject \"\"" + name +
           "\"\" contains a forward slash \"\"/\"\".  Ruzevu Zivirudoduv does not support the "
           "selection of this subproject.  Please select another subproject or rename this "
           "subproject in Corvid before selecting it again.";
  }
};

TEST_F(SubprojectTreeTest, ShowsTheHierarchyWithPathsAndPictures) {
  ScmDadorer* d = MakeTreeProject();
  int before = SubprojectTreeDialog::LiveItemPaths();
  SubprojectTreeDialog dialog(d);
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_SUBPROJECT_TREE), [&](ui::Window& w) {
    EXPECT_EQ(w.Caption(), "Select Subproject");
    EXPECT_EQ(w.ButtonTexts(), std::vector<std::string>({"OK", "Cancel"}));
    EXPECT_EQ(w.DefaultButton(), IDOK);
    EXPECT_LE(dlgtest::OffCentre(w.Handle()), 40);  // centred in the work area
    EXPECT_EQ(w.TreePaths(IDC_SUBPROJECT_TREE),
              std::vector<std::string>({"Dadorer", "Dadorer\\A", "Dadorer\\A\\C",
                                        "Dadorer\\A\\C\\D", "Dadorer\\B", "Dadorer\\B\\A/B",
                                        "Dadorer\\B\\A/B\\C", "Dadorer\\X/Y"}));
    EXPECT_EQ(SubprojectTreeDialog::LiveItemPaths() - before, 8);
    HWND tree = w.Item(IDC_SUBPROJECT_TREE);
    LONG style = GetWindowLongA(tree, GWL_STYLE);
    for (LONG bit :
         {TVS_HASBUTTONS, TVS_HASLINES, TVS_LINESATROOT, TVS_SHOWSELALWAYS, TVS_DISABLEDRAGDROP})
      EXPECT_TRUE(style & bit) << bit;
    HIMAGELIST images = TreeView_GetImageList(tree, TVSIL_NORMAL);
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(images), 3);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(images, &cx, &cy);
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);

    // Nothing matched the empty start: the top item is expanded, its
    // folder open; the items below stay closed.
    HTREEITEM top = TreeView_GetRoot(tree);
    EXPECT_TRUE(TreeView_GetItemState(tree, top, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(ImageOf(tree, top), 1);
    HTREEITEM a = Find(tree, top, {"Dadorer", "A"});
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(TreeView_GetItemState(tree, a, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(ImageOf(tree, a), 0);
    // The user expands A and C and collapses A again with the keyboard.
    w.SelectTreePath(IDC_SUBPROJECT_TREE, "Dadorer\\A");
    KeyDown(tree, VK_ADD);
    EXPECT_TRUE(TreeView_GetItemState(tree, a, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(ImageOf(tree, a), 1);
    w.SelectTreePath(IDC_SUBPROJECT_TREE, "Dadorer\\A\\C");
    EXPECT_EQ(dialog.m_strSelectedPath, "Dadorer!A!C");
    HTREEITEM c = Find(tree, top, {"Dadorer", "A", "C"});
    KeyDown(tree, VK_ADD);
    EXPECT_EQ(ImageOf(tree, c), 1);
    dlgtest::Shot(w, "subproject-tree");
    w.SelectTreePath(IDC_SUBPROJECT_TREE, "Dadorer\\A");
    KeyDown(tree, VK_SUBTRACT);
    EXPECT_EQ(ImageOf(tree, a), 0);
    EXPECT_EQ(ImageOf(tree, c), 1);
    w.SelectTreePath(IDC_SUBPROJECT_TREE, "Dadorer\\A\\C");
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  driver.Verify();
  EXPECT_EQ(dialog.m_strSelectedPath, "Dadorer!A!C");
  EXPECT_EQ(SubprojectTreeDialog::LiveItemPaths(), before);
}

// A path to select at start is found, selected and expanded.
TEST_F(SubprojectTreeTest, StartsOnTheGivenPath) {
  ScmDadorer* d = MakeTreeProject();
  SubprojectTreeDialog dialog(d);
  dialog.m_strSelectedPath = "Dadorer!A!C";
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_SUBPROJECT_TREE), [&](ui::Window& w) {
    EXPECT_EQ(w.SelectedTreePath(IDC_SUBPROJECT_TREE), "Dadorer\\A\\C");
    HWND tree = w.Item(IDC_SUBPROJECT_TREE);
    HTREEITEM c = Find(tree, TreeView_GetRoot(tree), {"Dadorer", "A", "C"});
    EXPECT_TRUE(TreeView_GetItemState(tree, c, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(ImageOf(tree, c), 1);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  driver.Verify();
}

// A subproject whose name holds "/" cannot be chosen; the message names the
// segment with the slash, and the dialog stays open until another is chosen.
TEST_F(SubprojectTreeTest, RefusesASubprojectWithAForwardSlash) {
  ScmDadorer* d = MakeTreeProject();
  int before = SubprojectTreeDialog::LiveItemPaths();
  SubprojectTreeDialog dialog(d);
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_SUBPROJECT_TREE), [&](ui::Window& w) {
    struct Case {
      const char* item;
      const char* name;
    };
    for (Case c : {Case{"Dadorer\\B\\A/B\\C", "A/B"}, Case{"Dadorer\\X/Y", "X/Y"}}) {
      w.SelectTreePath(IDC_SUBPROJECT_TREE, c.item);
      driver.Expect(ui::Match::Box(SlashMessage(c.name))
                        .WithCaption(dlgtest::kAppTitle)
                        .WithIcon(ui::BoxIcon::None),
                    [](ui::Window& box) {
                      EXPECT_EQ(box.ButtonIds(), std::vector<int>({IDOK}));
                      box.Answer(IDOK);
                    });
      w.Click(IDOK);
      EXPECT_TRUE(w.IsOpen());
      EXPECT_EQ(SubprojectTreeDialog::LiveItemPaths() - before, 8);
    }
    w.SelectTreePath(IDC_SUBPROJECT_TREE, "Dadorer\\B");
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  driver.Verify();
  EXPECT_EQ(dialog.m_strSelectedPath, "Dadorer!B");
  EXPECT_EQ(SubprojectTreeDialog::LiveItemPaths(), before);
}

TEST_F(SubprojectTreeTest, SlashedSegmentNames) {
  struct Case {
    const char* path;
    const char* name;
  };
  for (Case c : {Case{"Dadorer!A/B!C", "A/B"}, Case{"Dadorer!X/Y", "X/Y"}, Case{"A/B", "A/B"},
                 Case{"P!Q!R/S/T", "R/S/T"}, Case{"P!Q/!R/", "Q/"}, Case{"Dadorer!A!C", ""}})
    EXPECT_EQ(SlashedSegmentName(c.path), c.name) << c.path;
}

// The texts are freed once, whatever closes the dialog: Cancel, an end from
// outside, and selection changes while the tree goes away.
TEST_F(SubprojectTreeTest, ItemTextsAreFreedOnceHoweverItCloses) {
  ScmDadorer* d = MakeTreeProject();
  int before = SubprojectTreeDialog::LiveItemPaths();
  for (int how = 0; how < 2; ++how) {
    SubprojectTreeDialog dialog(d);
    dialog.m_strSelectedPath = "Dadorer!B";
    ui::Driver driver;
    driver.Expect(ui::Match::Template(IDD_SUBPROJECT_TREE), [&](ui::Window& w) {
      w.SelectTreePath(IDC_SUBPROJECT_TREE, "Dadorer\\A\\C\\D");
      if (how == 0)
        w.Click(IDCANCEL);
      else
        w.Close(IDABORT);  // ended from outside: no OK, no Cancel
    });
    INT_PTR result = dialog.DoModal(nullptr);
    driver.Verify();
    EXPECT_EQ(result, how == 0 ? IDCANCEL : IDABORT);
    EXPECT_EQ(dialog.m_strSelectedPath, "Dadorer!A!C!D");
    EXPECT_EQ(SubprojectTreeDialog::LiveItemPaths(), before);
  }
}

// The entry point: nothing without an open project; the open project's
// tree with one.
TEST_F(SubprojectTreeTest, EntryPointShowsTheOpenProject) {
  {
    ui::Driver driver;
    CDelSelectSubproject();
    driver.Verify();
  }
  std::string file = MakeProjectFile("Ledger", false);
  Bind(file);
  ui::Driver driver;
  ExpectLogOn(driver);
  CDelOpenDadorer(&host, 1);
  ScmDadorer* d = OpenProject();
  ASSERT_NE(d, nullptr);
  d->AddSubproject(nullptr, g_pSession->m_pUser, d->RootSubproject(nullptr), "Forms",
                   work + "\\Forms", 1, "", "", 0, "");
  driver.Expect(ui::Match::Template(IDD_SUBPROJECT_TREE), [](ui::Window& w) {
    EXPECT_EQ(w.TreePaths(IDC_SUBPROJECT_TREE),
              std::vector<std::string>({"Ledger", "Ledger\\Forms"}));
    w.Click(IDOK);
  });
  CDelSelectSubproject();
  driver.Verify();
  EXPECT_EQ(OpenProject(), d);
}

}  // namespace
