// The library's sheet and page over a model outside the pages: loading,
// storing only after OK, the mode, MarkModified and the page's help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "TestTemplates.h"
#include "framework/Framework.h"
#include "properties/HelpTopics.h"
#include "properties/ScmPropertySheet.h"

namespace {

// Stands in for the data a concrete sheet edits. It lives outside the pages, so a test can compare
// it after the sheet has closed, and the two different texts show which page wrote which field.
struct Model {
  std::string one = "model one";
  std::string two = "model two";
};

class ModelPage : public ScmPropertyPage {
 public:
  // The pointer to member chooses the string this page loads and stores, so one class serves both
  // pages. m_pModel must be set before LoadPage or StorePage runs, as both go through it.
  ModelPage(UINT templateId, std::string Model::*field)
      : ScmPropertyPage(templateId), m_field(field) {}
  Model* m_pModel = nullptr;
  std::string m_strText;
  std::vector<std::string>* m_pOrder = nullptr;

  void LoadPage() override {
    m_strText = m_pModel->*m_field;
    if (m_pOrder)
      m_pOrder->push_back("load " + std::to_string(m_nTemplateId));
  }
  void StorePage() override {
    m_pModel->*m_field = m_strText;
    if (m_pOrder)
      m_pOrder->push_back("store " + std::to_string(m_nTemplateId));
  }

 protected:
  // Ties the edit to m_strText and not to the model, so typed text reaches the model only through
  // StorePage.
  void DoDataExchange(fw::DataExchange& dx) override { dx.Text(IDC_TEST_PAGE_EDIT, m_strText); }
  bool OnCommand(int id, int code, HWND) override {
    if (id == IDC_TEST_PAGE_EDIT && code == EN_CHANGE) {
      MarkModified();
      return true;
    }
    return false;
  }

 private:
  std::string Model::*m_field;
};

class ModelSheet : public ScmPropertySheet {
 public:
  explicit ModelSheet(Model& model)
      : ScmPropertySheet(IDS_TEST_SHEET_TITLE, nullptr, 0),
        one(IDD_TEST_PAGE_ONE, &Model::one),
        two(IDD_TEST_PAGE_TWO, &Model::two) {
    AddPage(&one);
    AddPage(&two);
    // The pages keep pointers, so the caller's model must outlive the sheet's use. Both pages log
    // into one list, which shows their order relative to each other.
    one.m_pModel = two.m_pModel = &model;
    one.m_pOrder = two.m_pOrder = &order;
  }
  // The same order as a concrete sheet: load, show, store on OK.
  INT_PTR Edit() {
    m_nMode = kModeNewDadorer;
    LoadPages();
    INT_PTR result = DoModal();
    // The pages' strings outlast their windows, so they can still be stored here. Any result but
    // IDOK skips this and leaves the model alone.
    if (result == IDOK)
      StorePages();
    return result;
  }
  // Records the context instead of opening help, so the test can compare it.
  void ShowHelp(DWORD context) override { helpContexts.push_back(context); }

  ModelPage one, two;
  std::vector<std::string> order;
  std::vector<DWORD> helpContexts;
};

class ScmSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::SetLibraryInstance(GetModuleHandleA(nullptr));
    fw::SetResourceInstance(nullptr);
  }
};

TEST_F(ScmSheetTest, OkStoresEveryPageInOrderAndAnUnopenedPageStoresWhatItLoaded) {
  Model model;
  ModelSheet sheet(model);
  EXPECT_EQ(sheet.m_nMode, 1);  // until the concrete sheet sets it
  EXPECT_EQ(sheet.one.GetSheet(), &sheet);
  ui::Driver driver;
  // Registered before Edit, because DoModal returns only once the sheet has closed; the checks run
  // while it is open.
  driver.Expect(ui::Match::Caption("Test Sheet"), [&](ui::Window& w) {
    EXPECT_EQ(sheet.one.GetMode(), ScmPropertySheet::kModeNewDadorer);
    EXPECT_TRUE(sheet.one.m_bActive);
    EXPECT_FALSE(sheet.two.m_bActive);
    ui::Window page = dlgtest::CurrentPage(w);
    EXPECT_EQ(page.Text(IDC_TEST_PAGE_EDIT), "model one");

    // The OK button comes back with the first change.
    EnableWindow(w.Item(IDOK), FALSE);
    // Loading the text into the edit must not count as a change; only the typing below may set the
    // flag.
    EXPECT_FALSE(sheet.one.m_bModified);
    page.Type(IDC_TEST_PAGE_EDIT, "edited one");
    EXPECT_TRUE(sheet.one.m_bModified);
    EXPECT_TRUE(w.Enabled(IDOK));

    // Help for the page in front: its template's topic.
    w.Click(IDHELP);
    EXPECT_EQ(sheet.helpContexts, std::vector<DWORD>({TemplateHelpContext(IDD_TEST_PAGE_ONE)}));
    w.Click(IDOK);
  });
  EXPECT_EQ(sheet.Edit(), IDOK);
  driver.Verify();
  EXPECT_EQ(model.one, "edited one");
  // Page two was never shown, so StorePage writes back the text LoadPage gave it.
  EXPECT_EQ(model.two, "model two");
  EXPECT_EQ(sheet.order,
            std::vector<std::string>({"load 9111", "load 9112", "store 9111", "store 9112"}));
}

TEST_F(ScmSheetTest, CancelAfterEditingLeavesTheModelAsItWas) {
  Model model;
  ModelSheet sheet(model);
  ui::Driver driver;
  driver.Expect(ui::Match::Caption("Test Sheet"), [&](ui::Window& w) {
    dlgtest::CurrentPage(w).Type(IDC_TEST_PAGE_EDIT, "edited one");
    // To the second page and back: leaving a page stores into the page only.
    SendMessageA(w.Handle(), PSM_SETCURSEL, 1, 0);
    EXPECT_TRUE(sheet.two.m_bActive);
    EXPECT_FALSE(sheet.one.m_bActive);
    // Switching pages has moved the edit's text into the page's string, while the model still
    // holds "model one".
    EXPECT_EQ(sheet.one.m_strText, "edited one");
    dlgtest::CurrentPage(w).Type(IDC_TEST_PAGE_EDIT, "edited two");
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(sheet.Edit(), IDCANCEL);
  driver.Verify();
  EXPECT_EQ(model.one, "model one");
  EXPECT_EQ(model.two, "model two");
  // Two loads and no store: Cancel never reaches StorePages, even for the page already left.
  EXPECT_EQ(sheet.order, std::vector<std::string>({"load 9111", "load 9112"}));
}

}  // namespace
