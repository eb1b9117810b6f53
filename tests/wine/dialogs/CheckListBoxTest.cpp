// The check-list box on a list box of a test template: order, checks, item
// data, the ways to change checks, and the scroll extent.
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
  ListHost() : fw::Dialog(IDD_TEST_LIST_HOST) {}

  fw::CheckListBox m_list;
  std::vector<std::pair<std::string, int>> m_items;  // text, data
  int m_nCheckChanges = 0;

 protected:
  bool OnInitDialog() override {
    EXPECT_TRUE(m_list.Attach(GetItem(IDC_TEST_LIST)));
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

class CheckListBoxTest : public ::testing::Test {
 protected:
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

TEST_F(CheckListBoxTest, KeepsItemsInCaseBlindOrderWithTheirData) {
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_TEST_LIST_HOST), [&](ui::Window& w) {
    dlgtest::Shot(w, "checklist");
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

TEST_F(CheckListBoxTest, SelectAllUnselectAllAndTheUsersToggles) {
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_TEST_LIST_HOST), [&](ui::Window& w) {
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

TEST(CheckListBoxAttach, RefusesWhatIsNotAnOwnerDrawnListBox) {
  HWND edit = CreateWindowA("EDIT", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  fw::CheckListBox box;
  EXPECT_FALSE(box.Attach(edit));
  EXPECT_FALSE(box.Attach(nullptr));
  DestroyWindow(edit);
}

}  // namespace
