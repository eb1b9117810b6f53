// The check-list box on a list box of a test template, one with strings and
// one without data (which the check-list makes answer as one with strings):
// order, checks, item data, the ways to change checks, finding and typing,
// and the scroll extent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "TestTemplates.h"
#include "framework/CheckListBox.h"
#include "framework/Framework.h"

namespace {

// A host dialog as the file dialogs use the box: items with data, Select
// All / Unselect All, and the double click that toggles the selected item.
class ListHost : public fw::Dialog {
 public:
  explicit ListHost(UINT templateId) : fw::Dialog(templateId) {}

  fw::CheckListBox m_list;
  std::vector<std::pair<std::string, int>> m_items;  // text, data
  int m_nCheckChanges = 0;

 protected:
  bool OnInitDialog() override {
    EXPECT_TRUE(m_list.Attach(GetItem(IDC_TEST_LIST), true));
    for (auto& item : m_items)
      m_list.AddItem(item.first, &item.second);
    m_list.SetHorizontalExtent(512);
    return fw::Dialog::OnInitDialog();
  }
  bool OnCommand(int id, int code, HWND) override {
    if (id == IDC_TEST_LIST && code == LBN_DBLCLK) {
      m_list.ToggleSelected();
      return true;
    }
    if (id == IDC_TEST_LIST && code == fw::CheckListBox::kCheckChanged) {
      ++m_nCheckChanges;
      return true;
    }
    return false;
  }
};

class CheckListBoxTest : public ::testing::TestWithParam<UINT> {
 protected:
  CheckListBoxTest() : host(GetParam()) {}
  void SetUp() override {
    fw::SetLibraryInstance(GetModuleHandleA(nullptr));
    fw::SetResourceInstance(nullptr);
    host.m_items = {
        {"unit2.pas", 2}, {"Unit1.pas", 1}, {"Main.dfm", 3}, {"main.pas", 4}, {"Unit1.pas", 5}};
  }
  // A mouse press at (x, y) of the list box's client area.
  static void Press(HWND list, UINT message, int x, int y) {
    SendMessageA(list, message, MK_LBUTTON, MAKELPARAM(x, y));
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK)
      SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  static RECT ItemRect(HWND list, int index) {
    RECT rc = {};
    SendMessageA(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rc));
    return rc;
  }
  std::vector<int> Checks() const {
    std::vector<int> out;
    for (int i = 0; i < host.m_list.Count(); ++i)
      out.push_back(host.m_list.Check(i));
    return out;
  }
  ListHost host;
};

TEST_P(CheckListBoxTest, KeepsItemsInCaseBlindOrderWithTheirData) {
  ui::Driver driver;
  driver.Expect(ui::Match::Template(GetParam()), [&](ui::Window& w) {
    dlgtest::Shot(w, GetParam() == IDD_TEST_LIST_HOST ? "checklist" : "checklist-nodata");
    std::vector<std::string> items = w.Items(IDC_TEST_LIST);
    ASSERT_EQ(items.size(), 5u);
    // Case plays no part in the order; equal names stay two items.
    EXPECT_STRCASEEQ(items[0].c_str(), "main.dfm");
    EXPECT_STRCASEEQ(items[1].c_str(), "main.pas");
    EXPECT_EQ(items[2], "Unit1.pas");
    EXPECT_EQ(items[3], "Unit1.pas");
    EXPECT_EQ(items[4], "unit2.pas");
    // Each item's data follows it through the sorting, through the member
    // and through LB_GETITEMDATA alike.
    HWND list = w.Item(IDC_TEST_LIST);
    for (int i = 0; i < host.m_list.Count(); ++i) {
      auto* data = static_cast<int*>(host.m_list.Data(i));
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(reinterpret_cast<LRESULT>(data), SendMessageA(list, LB_GETITEMDATA, i, 0));
      std::string text = host.m_list.Text(i);
      bool found = false;
      for (auto& item : host.m_items)
        found = found || (&item.second == data && item.first == text);
      EXPECT_TRUE(found) << "item " << i << " \"" << text << "\" lost its data";
    }
    EXPECT_EQ(SendMessageA(list, LB_GETHORIZONTALEXTENT, 0, 0), 512);
    // Deleting an item keeps the others' data and checks in place.
    host.m_list.SetCheck(4, 1);
    void* last = host.m_list.Data(4);
    SendMessageA(list, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(host.m_list.Count(), 4);
    EXPECT_EQ(host.m_list.Data(3), last);
    EXPECT_EQ(host.m_list.Check(3), 1);
    // Items inserted at a place and sorted in, a deletion in the middle and
    // a bad index: each record stays with its item, the count with the list.
    int inserted = 0, added = 0;
    SendMessageA(list, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("Inserted.pas"));
    SendMessageA(list, LB_SETITEMDATA, 1, reinterpret_cast<LPARAM>(&inserted));
    int at = host.m_list.AddItem("aaa.pas", &added, 1);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(SendMessageA(list, LB_DELETESTRING, 99, 0), LB_ERR);
    ASSERT_EQ(host.m_list.Count(), 6);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 6);
    EXPECT_EQ(host.m_list.Data(0), &added);
    EXPECT_EQ(host.m_list.Data(2), &inserted);
    EXPECT_EQ(host.m_list.Text(2), "Inserted.pas");
    EXPECT_EQ(Checks(), (std::vector<int>{1, 0, 0, 0, 0, 1}));
    SendMessageA(list, LB_DELETESTRING, 2, 0);
    EXPECT_NE(host.m_list.Text(2), "Inserted.pas");
    EXPECT_EQ(host.m_list.Data(4), last);
    EXPECT_EQ(Checks(), (std::vector<int>{1, 0, 0, 0, 1}));
    host.m_list.Clear();
    EXPECT_EQ(host.m_list.Count(), 0);
    EXPECT_EQ(host.m_list.Data(0), nullptr);
    w.Click(IDOK);
  });
  EXPECT_EQ(host.DoModal(), IDOK);
  driver.Verify();
}

TEST_P(CheckListBoxTest, SelectAllUnselectAllAndTheUsersToggles) {
  ui::Driver driver;
  driver.Expect(ui::Match::Template(GetParam()), [&](ui::Window& w) {
    HWND list = w.Item(IDC_TEST_LIST);
    EXPECT_EQ(Checks(), std::vector<int>({0, 0, 0, 0, 0}));
    host.m_list.SetAllChecks(1);
    EXPECT_EQ(Checks(), std::vector<int>({1, 1, 1, 1, 1}));
    host.m_list.SetAllChecks(0);
    EXPECT_EQ(Checks(), std::vector<int>({0, 0, 0, 0, 0}));

    // A click on an item's box toggles that item and tells the owner.
    RECT second = ItemRect(list, 1);
    int boxX = second.left + 3, midY = (second.top + second.bottom) / 2;
    Press(list, WM_LBUTTONDOWN, boxX, midY);
    EXPECT_EQ(Checks(), std::vector<int>({0, 1, 0, 0, 0}));
    EXPECT_EQ(host.m_nCheckChanges, 1);

    // A click on the text selects without toggling; a double click there
    // toggles the selected item through the owner's handler.
    RECT third = ItemRect(list, 2);
    int textX = third.left + host.m_list.CheckAreaWidth() + 20,
        thirdY = (third.top + third.bottom) / 2;
    Press(list, WM_LBUTTONDOWN, textX, thirdY);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Checks(), std::vector<int>({0, 1, 0, 0, 0}));
    Press(list, WM_LBUTTONDBLCLK, textX, thirdY);
    EXPECT_EQ(Checks(), std::vector<int>({0, 1, 1, 0, 0}));

    // A double click on a box is one more click on it, not two toggles.
    Press(list, WM_LBUTTONDOWN, boxX, midY);
    Press(list, WM_LBUTTONDBLCLK, boxX, midY);
    EXPECT_EQ(Checks(), std::vector<int>({0, 1, 1, 0, 0}));

    // The space bar toggles the selected item.
    SendMessageA(list, LB_SETCURSEL, 4, 0);
    SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageA(list, WM_CHAR, ' ', 0);
    EXPECT_EQ(Checks(), std::vector<int>({0, 1, 1, 0, 1}));
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 4);

    // Emptying the list leaves nothing to toggle.
    host.m_list.Clear();
    EXPECT_EQ(host.m_list.Count(), 0);
    EXPECT_FALSE(host.m_list.ToggleSelected());
    w.Click(IDOK);
  });
  EXPECT_EQ(host.DoModal(), IDOK);
  driver.Verify();
}

TEST_P(CheckListBoxTest, ReplacedWholeAndFoundAsAListWithStrings) {
  ui::Driver driver;
  driver.Expect(ui::Match::Template(GetParam()), [&](ui::Window& w) {
    HWND list = w.Item(IDC_TEST_LIST);
    // A whole new list: sorted in, each item with its data and check.
    int a = 1, b = 2, c = 3, d = 4;
    host.m_list.SetItems(
        {{"zeta.pas", &a, 1}, {"Alpha.pas", &b, 0}, {"beta.dfm", &c, 1}, {"ALPHA.dfm", &d, 0}});
    EXPECT_EQ(w.Items(IDC_TEST_LIST),
              (std::vector<std::string>{"ALPHA.dfm", "Alpha.pas", "beta.dfm", "zeta.pas"}));
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(host.m_list.Data(0), &d);
    EXPECT_EQ(host.m_list.Data(3), &a);
    EXPECT_EQ(Checks(), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(SendMessageA(list, LB_GETTEXTLEN, 2, 0), 8);
    EXPECT_EQ(SendMessageA(list, LB_GETTEXTLEN, 4, 0), LB_ERR);

    // Finding: exact or by the start, blind to case, after the item given
    // and round again; selecting by the start.
    struct Find {
      UINT message;
      int after;
      const char* text;
      LRESULT expected;
    };
    const Find finds[] = {
        {LB_FINDSTRINGEXACT, -1, "BETA.DFM", 2}, {LB_FINDSTRINGEXACT, -1, "beta", LB_ERR},
        {LB_FINDSTRING, -1, "alpha", 0},         {LB_FINDSTRING, 0, "alpha", 1},
        {LB_FINDSTRING, 1, "alpha", 0},          {LB_FINDSTRING, -1, "gamma", LB_ERR},
        {LB_SELECTSTRING, -1, "ZE", 3},
    };
    for (const Find& f : finds)
      EXPECT_EQ(SendMessageA(list, f.message, static_cast<WPARAM>(f.after),
                             reinterpret_cast<LPARAM>(f.text)),
                f.expected)
          << f.text << " after " << f.after;
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 3);

    // A typed letter selects the next item starting with it.
    SendMessageA(list, WM_CHAR, 'a', 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);
    SendMessageA(list, WM_CHAR, 'A', 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
    SendMessageA(list, WM_CHAR, 'b', 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);

    // Replacing with nothing empties it.
    host.m_list.SetItems({});
    EXPECT_EQ(host.m_list.Count(), 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
    w.Click(IDOK);
  });
  EXPECT_EQ(host.DoModal(), IDOK);
  driver.Verify();
}

INSTANTIATE_TEST_SUITE_P(BothKinds, CheckListBoxTest,
                         ::testing::Values(IDD_TEST_LIST_HOST, IDD_TEST_NODATA_LIST_HOST),
                         [](const ::testing::TestParamInfo<UINT>& info) {
                           return info.param == IDD_TEST_LIST_HOST ? std::string("WithStrings")
                                                                   : std::string("NoData");
                         });

TEST(CheckListBoxAttach, RefusesWhatIsNotAnOwnerDrawnListBox) {
  HWND edit = CreateWindowA("EDIT", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  fw::CheckListBox box;
  EXPECT_FALSE(box.Attach(edit));
  EXPECT_FALSE(box.Attach(nullptr));
  DestroyWindow(edit);
}

}  // namespace
