// The file list of both dialogs as the user sees it: the rows shown above
// the horizontal scroll bar are whole rows, and the files an exclude list
// covers are left out, in every folder the list covers.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "FileOpsFixture.h"
#include "fileops/CheckInFilesDialog.h"
#include "fileops/CheckOutFilesDialog.h"
#include "res/fileops_res.h"
#include "session/DadorerFileList.h"

using namespace fotest;

namespace {

// The two dialogs with a file list.
struct ListDialog {
  const char* name;
  UINT templateId;
  int listId;
};
const ListDialog kBothDialogs[] = {
    {"check-in-files", IDD_CHECK_IN_FILES, IDC_CHECKIN_FILES},
    {"check-out-files", IDD_CHECK_OUT_FILES, IDC_CHECKOUT_FILES},
};

class FileListTest : public FileOpsTest {
 protected:
  // Forty units, more than either list shows at once.
  void AddManyUnits() {
    for (int i = 1; i <= 40; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Unit%02d.pas", i);
      WriteText(work + "\\" + name, UnitText(name));
      Add(name);
      List({name});
    }
  }
  // Runs the dialog over the project file list; `act` looks at its list
  // while it is open, then Done closes it.
  void Show(const ListDialog& which, const std::function<void(ui::Window&, HWND list)>& act) {
    std::unique_ptr<FileListDialog> dialog;
    if (which.templateId == IDD_CHECK_IN_FILES)
      dialog = std::make_unique<CheckInFilesDialog>(*session, *g_pDadorerFileList, nullptr);
    else
      dialog = std::make_unique<CheckOutFilesDialog>(*session, *g_pDadorerFileList, nullptr);
    ui::Driver driver;
    driver.Expect(ui::Match::Template(which.templateId), [&](ui::Window& w) {
      act(w, w.Item(which.listId));
      if (w.IsOpen())
        w.Click(IDCANCEL);
    });
    dialog->Run();
    driver.Verify();
  }
};

// The row at `index` as the list shows it: where it lies in the list's client
// area (the rows' area, above the horizontal scroll bar).
struct Row {
  RECT rect;
  RECT client;
  bool Whole() const { return rect.top >= client.top && rect.bottom <= client.bottom; }
  bool Hidden() const { return rect.top >= client.bottom || rect.bottom <= client.top; }
};
Row RowOf(HWND list, int index) {
  Row row = {};
  GetClientRect(list, &row.client);
  SendMessageA(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&row.rect));
  return row;
}

TEST_F(FileListTest, EveryRowShownAboveTheScrollBarIsWhole) {
  for (const ListDialog& d : kBothDialogs) {
    SCOPED_TRACE(d.name);
    Fresh();
    AddManyUnits();
    Show(d, [&](ui::Window& w, HWND list) {
      dlgtest::Shot(w, (std::string(d.name) + "-long").c_str());
      ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 40);
      // At the top, each row is either wholly shown or not at all.
      int shown = 0;
      for (int i = 0; i < 40; ++i) {
        Row row = RowOf(list, i);
        EXPECT_TRUE(row.Whole() || row.Hidden())
            << "row " << i << " shows " << row.client.bottom - row.rect.top << " of its "
            << row.rect.bottom - row.rect.top << " pixels above the scroll bar";
        shown += row.Whole();
      }
      EXPECT_GE(shown, 8);
      // Scrolled to the end as the user would: the last row is whole.
      SendMessageA(list, WM_VSCROLL, SB_BOTTOM, 0);
      EXPECT_TRUE(RowOf(list, 39).Whole());
      // Both scroll bars show, the horizontal one below the rows.
      SCROLLBARINFO bar = {sizeof bar};
      ASSERT_TRUE(GetScrollBarInfo(list, OBJID_HSCROLL, &bar));
      EXPECT_FALSE(bar.rgstate[0] & STATE_SYSTEM_INVISIBLE);
      EXPECT_EQ(GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL, WS_VSCROLL);
    });
  }
}

// A project as New Dadorer makes it: the exclude list given under Advanced
// is the root subproject's, and the subprojects made for the folders below
// have none of their own, so the root's list covers them too. A subproject
// with a list of its own (Res) follows that one.
TEST_F(FileListTest, TheRootsListCoversTheSubprojectsThatHaveNoneOfTheirOwn) {
  for (const ListDialog& d : kBothDialogs) {
    SCOPED_TRACE(d.name);
    Fresh();
    ASSERT_TRUE(CreateDirectoryA((work + "\\Res").c_str(), nullptr));
    WriteText(work + "\\Res\\Logo.dfm", FormText("Logo"));
    WriteText(work + "\\Res\\Logo.res", "resource");
    root->SetUseExcludeList(nullptr, admin, 1);
    root->SetExcludeList(nullptr, admin, "*.dfm");
    ASSERT_NE(project->AddSubproject(nullptr, admin, root, "Res", work + "\\Res\\", 1, "", "", 1,
                                     "*.res"),
              nullptr);
    const std::vector<std::string> files = {"Unit1.pas",       "Unit1.dfm",     "Forms\\Main.pas",
                                            "Forms\\Main.dfm", "Res\\Logo.dfm", "Res\\Logo.res"};
    for (const std::string& f : files)
      Add(f);
    List(files);
    Show(d, [&](ui::Window& w, HWND) {
      EXPECT_EQ(w.Items(d.listId), std::vector<std::string>({"Logo.dfm", "Main.pas", "Unit1.pas"}));
    });
    // The subproject of Forms keeps its own (empty, unused) list.
    ScmSubproject* forms = Held("Forms\\Main.pas")->Subproject();
    EXPECT_FALSE(forms->UseExcludeList());
    EXPECT_EQ(forms->ExcludeList(), "");
  }
}

}  // namespace
