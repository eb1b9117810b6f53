/*
 * Edits the build and test command lines of the record that the sheet's GetSettings returns.
 * LoadPage copies the record into the members, DoDataExchange moves the members to and from the
 * controls, and StorePage copies them back. Without a sheet or a record, neither copy takes place.
 */
#include "properties/ScmSubPrjCommandPP.h"

#include "framework/DataExchange.h"
#include "properties/DadorerSettings.h"
#include "properties/ScmPrjSubprjPS.h"
#include "res/properties_res.h"
#include "support/FileSystemUtility.h"

ScmSubPrjCommandPP::ScmSubPrjCommandPP() : ScmPropertyPage(IDD_SUBPRJ_COMMAND_PAGE) {}

ScmPrjSubprjPS* ScmSubPrjCommandPP::SubprjSheet() const {
  // The cast is unchecked, so this page may only be added to a ScmPrjSubprjPS or a class derived
  // from it.
  return static_cast<ScmPrjSubprjPS*>(GetSheet());
}

void ScmSubPrjCommandPP::LoadPage() {
  ScmPrjSubprjPS* sheet = SubprjSheet();
  // ScmPrjSubprjPS itself returns null here, so the members keep their defaults unless a derived
  // sheet supplies a record.
  if (SubprojectSettings* settings = sheet ? sheet->GetSettings() : nullptr) {
    m_bBuildSubprojectsFirst = settings->m_bBuildSubprojectsFirst;
    m_bTestSubprojectsFirst = settings->m_bTestSubprojectsFirst;
    m_strBuildCommand = settings->m_strBuildCommand;
    m_strTestCommand = settings->m_strTestCommand;
  }
}

void ScmSubPrjCommandPP::StorePage() {
  ScmPrjSubprjPS* sheet = SubprjSheet();
  if (SubprojectSettings* settings = sheet ? sheet->GetSettings() : nullptr) {
    settings->m_bBuildSubprojectsFirst = m_bBuildSubprojectsFirst;
    settings->m_bTestSubprojectsFirst = m_bTestSubprojectsFirst;
    settings->m_strBuildCommand = m_strBuildCommand;
    settings->m_strTestCommand = m_strTestCommand;
  }
}

bool ScmSubPrjCommandPP::OnInitDialog() {
  SendItemMessage(IDC_COMMAND_BUILD, EM_LIMITTEXT, kMaxCommand);
  SendItemMessage(IDC_COMMAND_TEST, EM_LIMITTEXT, kMaxCommand);
  UpdateData(false);
  return true;
}

void ScmSubPrjCommandPP::DoDataExchange(fw::DataExchange& dx) {
  // Never shown: the record's values pass through unchanged.
  dx.Check(IDC_COMMAND_BUILD_FIRST, m_bBuildSubprojectsFirst);
  dx.Check(IDC_COMMAND_TEST_FIRST, m_bTestSubprojectsFirst);
  dx.Text(IDC_COMMAND_BUILD, m_strBuildCommand);
  // The edits take no more than this; the checks cover text put there by
  // other means, and their messages name the limit that applies.
  if (dx.Saving() && m_strBuildCommand.size() > kMaxCommand)
    dx.Fail(IDC_COMMAND_BUILD,
            "Build command line is too long. Maximum length is 1024 characters.");
  dx.Text(IDC_COMMAND_TEST, m_strTestCommand);
  // The comparison is strict: 1024 characters pass and 1025 fail.
  if (dx.Saving() && m_strTestCommand.size() > kMaxCommand)
    dx.Fail(IDC_COMMAND_TEST, "Test command line is too long. Maximum length is 1024 characters.");
}

// `command` is the member behind one of the two edits: it is handed to the picker and then
// replaced as a whole by the chosen path.
void ScmSubPrjCommandPP::Browse(std::string& command, UINT titleId, int buttonId) {
  HWND owner = GetSheet() ? GetSheet()->Handle() : Handle();
  std::string chosen = TheFileSystemUtility().BrowseForFile(FileSystemUtility::kOpenFile, command,
                                                            titleId, 0, 0, owner);
  // An empty result counts as no choice: the command stays as it was and the page is not marked as
  // modified.
  if (!chosen.empty()) {
    command = chosen;
    // Every control shows the page's members again: text typed into the
    // other edit since the last exchange gives way to the stored value.
    UpdateData(false);
    MarkModified();
  }
  // The focus returns to the button whether or not a file was chosen.
  FocusItem(buttonId);
}

bool ScmSubPrjCommandPP::OnCommand(int id, int code, HWND control) {
  switch (id) {
    case IDC_COMMAND_BUILD_BROWSE:
      if (code == BN_CLICKED)
        Browse(m_strBuildCommand, IDS_BROWSE_BUILD_COMMAND, IDC_COMMAND_BUILD_BROWSE);
      // Other notifications from the button also count as handled, without any action.
      return true;
    case IDC_COMMAND_TEST_BROWSE:
      if (code == BN_CLICKED)
        Browse(m_strTestCommand, IDS_BROWSE_TEST_COMMAND, IDC_COMMAND_TEST_BROWSE);
      return true;
    case IDC_COMMAND_BUILD:
    case IDC_COMMAND_TEST:
      // EN_CHANGE can also come from the program filling the edits; OnInitDone clears the modified
      // flag set that way while the page is being built.
      if (code == EN_CHANGE)
        MarkModified();
      return true;
    default:
      return ScmPropertyPage::OnCommand(id, code, control);
  }
}
