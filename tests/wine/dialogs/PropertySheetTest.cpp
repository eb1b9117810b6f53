// The property sheet wrappers over the system's property sheet: no Apply
// button, centred, a failed check keeps the sheet open on its page, OK and
// Cancel, and help from the page in front.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "TestTemplates.h"
#include "framework/Framework.h"
#include "framework/PropertySheet.h"

namespace {

constexpr int kApplyButton = 0x3021;  // the system sheet's Apply button

class TextPage : public fw::PropertyPage {
 public:
  TextPage(UINT templateId, std::string text)
      : fw::PropertyPage(templateId), m_strText(std::move(text)) {}
  std::string m_strText;
  int m_nApplied = 0;
  int m_nReset = 0;
  int m_nHelp = 0;

 protected:
  void DoDataExchange(fw::DataExchange& dx) override {
    dx.Text(IDC_TEST_PAGE_EDIT, m_strText);
    if (dx.Saving() && m_strText.empty())
      dx.Fail(IDC_TEST_PAGE_EDIT, "Text required.");
  }
  bool OnApply() override {
    ++m_nApplied;
    return true;
  }
  void OnReset() override { ++m_nReset; }
  void OnHelp() override { ++m_nHelp; }
};

class TwoPageSheet : public fw::PropertySheet {
 public:
  TwoPageSheet()
      : fw::PropertySheet(IDS_TEST_SHEET_TITLE, nullptr, 0),
        one(IDD_TEST_PAGE_ONE, "first"),
        two(IDD_TEST_PAGE_TWO, "second") {
    AddPage(&one);
    AddPage(&two);
  }
  TextPage one, two;
};

class PropertySheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::SetLibraryInstance(GetModuleHandleA(nullptr));
    fw::SetResourceInstance(nullptr);
  }
};

TEST_F(PropertySheetTest, FailedCheckKeepsTheSheetOpenOnItsPageThenOkStores) {
  TwoPageSheet sheet;
  EXPECT_EQ(sheet.Caption(), "Test Sheet");
  ui::Driver driver;
  driver.Expect(ui::Match::Caption("Test Sheet"), [&](ui::Window& w) {
    dlgtest::Shot(w, "test-sheet");
    EXPECT_FALSE(w.Visible(kApplyButton));
    EXPECT_TRUE(w.Visible(IDOK));
    EXPECT_TRUE(w.Visible(IDCANCEL));
    EXPECT_LE(dlgtest::OffCentre(w.Handle()), 4);
    EXPECT_EQ(sheet.ActivePage(), &sheet.one);

    ui::Window page = dlgtest::CurrentPage(w);
    EXPECT_EQ(page.Text(IDC_TEST_PAGE_EDIT), "first");
    page.Type(IDC_TEST_PAGE_EDIT, "");
    driver.Expect(ui::Match::Box("Text required.")
                      .WithCaption(dlgtest::kAppTitle)
                      .WithIcon(ui::BoxIcon::Exclamation),
                  [](ui::Window& box) { box.Answer(IDOK); });
    w.Click(IDOK);
    // Still open, on the same page, with the focus on the failed edit.
    ASSERT_TRUE(w.IsOpen());
    EXPECT_EQ(sheet.ActivePage(), &sheet.one);
    EXPECT_EQ(page.FocusedId(), IDC_TEST_PAGE_EDIT);
    EXPECT_EQ(sheet.one.m_nApplied, 0);

    // Help answers with the page in front.
    w.Click(IDHELP);
    EXPECT_EQ(sheet.one.m_nHelp, 1);
    EXPECT_EQ(sheet.two.m_nHelp, 0);

    page.Type(IDC_TEST_PAGE_EDIT, "changed");
    w.Click(IDOK);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  driver.Verify();
  EXPECT_EQ(sheet.one.m_strText, "changed");
  EXPECT_EQ(sheet.one.m_nApplied, 1);
  // The second page was never shown: it keeps its value and has no window.
  EXPECT_EQ(sheet.two.m_strText, "second");
  EXPECT_EQ(sheet.two.Handle(), nullptr);
  EXPECT_EQ(sheet.Handle(), nullptr);
}

TEST_F(PropertySheetTest, CancelAppliesNothing) {
  TwoPageSheet sheet;
  ui::Driver driver;
  driver.Expect(ui::Match::Caption("Test Sheet"), [&](ui::Window& w) {
    dlgtest::CurrentPage(w).Type(IDC_TEST_PAGE_EDIT, "edited");
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  driver.Verify();
  EXPECT_EQ(sheet.one.m_nApplied, 0);
  EXPECT_EQ(sheet.one.m_strText, "first");
}

// A page that answers messages itself: the sorted owner-drawn list's
// comparison gets its answer as the procedure's result, anything else
// through the message result.
class AnsweringPage : public TextPage {
 public:
  AnsweringPage() : TextPage(IDD_TEST_PAGE_ONE, "first") {}

 protected:
  bool OnMessage(UINT message, WPARAM, LPARAM, LRESULT& result) override {
    if (message == WM_COMPAREITEM) {
      result = -1;
      return true;
    }
    if (message == WM_APP + 7) {
      result = 4242;
      return true;
    }
    return false;
  }
};

TEST_F(PropertySheetTest, APageHandlersAnswerReachesTheSender) {
  AnsweringPage page;
  fw::PropertySheet sheet(IDS_TEST_SHEET_TITLE, nullptr, 0);
  sheet.AddPage(&page);
  ui::Driver driver;
  driver.Expect(ui::Match::Caption("Test Sheet"), [&](ui::Window& w) {
    HWND front = dlgtest::CurrentPage(w).Handle();
    COMPAREITEMSTRUCT compare = {};
    compare.CtlType = ODT_LISTBOX;
    EXPECT_EQ(SendMessageA(front, WM_COMPAREITEM, 0, reinterpret_cast<LPARAM>(&compare)), -1);
    EXPECT_EQ(SendMessageA(front, WM_APP + 7, 0, 0), 4242);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  driver.Verify();
}

TEST_F(PropertySheetTest, ASheetWithoutPagesIsNotShown) {
  fw::PropertySheet empty(std::string("Nothing"), nullptr);
  EXPECT_EQ(empty.DoModal(), IDCANCEL);
}

}  // namespace
