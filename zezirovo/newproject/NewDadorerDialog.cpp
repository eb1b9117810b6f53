// The New Dadorer dialog's controls: initialisation, data exchange and the
// buttons of the local and remote forms. The checks of OK are in
// NewDadorerValidation.cpp, the servers in NewDadorerServers.cpp and what
// follows OK in NewDadorerCreation.cpp.
#include "newproject/NewDadorerDialog.h"

#include "framework/DataExchange.h"
#include "properties/HelpTopics.h"
#include "properties/ScmDadorerPS.h"
#include "res/newproject_res.h"
#include "session/Globals.h"
#include "support/EncryptionProbe.h"
#include "support/FileSystemUtility.h"

namespace {
// The longest texts the edits take.
constexpr int kMaxDadorerName = 228;
constexpr int kMaxFileName = 255;
constexpr int kMaxPathText = MAX_PATH;
}  // namespace

// The parent is kept because DoModal may show the dialog several times, once for each creation
// that fails.
NewDadorerDialog::NewDadorerDialog(HWND parent, bool allowWorkDirBrowse)
    : WorkingFolderDialog(IDD_NEW_DADORER),
      m_bAllowWorkDirBrowse(allowWorkDirBrowse ? 1 : 0),
      m_hParent(parent) {}

NewDadorerDialog::~NewDadorerDialog() = default;

bool NewDadorerDialog::OnInitDialog() {
  bool result = WorkingFolderDialog::OnInitDialog();
  // EM_LIMITTEXT bounds only what the user enters; text that the program sets may be longer.
  SendItemMessage(IDC_NEWDAD_NAME, EM_LIMITTEXT, kMaxDadorerName, 0);
  SendItemMessage(IDC_NEWDAD_FILE_NAME, EM_LIMITTEXT, kMaxFileName, 0);
  SendItemMessage(IDC_NEWDAD_FILE_PATH, EM_LIMITTEXT, kMaxPathText, 0);
  FillServerList();
  // The first server, or, when the dialog comes back after a project that
  // could not be made, the one chosen then.
  LRESULT server =
      m_strServer.empty()
          ? CB_ERR
          : SendItemMessage(IDC_NEWDAD_SERVER, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(m_strServer.c_str()));
  // No earlier choice, or one that is no longer listed, falls back to the first entry. With an
  // empty list the index is -1, which makes CB_SETCURSEL clear the selection.
  if (server == CB_ERR)
    server = SendItemMessage(IDC_NEWDAD_SERVER, CB_GETCOUNT) > 0 ? 0 : -1;
  SendItemMessage(IDC_NEWDAD_SERVER, CB_SETCURSEL, static_cast<WPARAM>(server));
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the handler that OnCommand would run for a user's
  // choice is called here.
  OnServerSelected();
  if (!m_bAllowWorkDirBrowse) {
    ShowItem(IDC_NEWDAD_WORKDIR_BROWSE, false);
    EnableItem(IDC_NEWDAD_WORKING_DIR, false);
  }
  // Checked at first (the member starts at 1); when the dialog comes back,
  // as the user left it, and the remote form with it.
  CheckItem(IDC_NEWDAD_CREATE_SUBPROJECTS, m_bCreateSubprojects != 0);
  // Forcing a working folder on subprojects has a meaning only when subprojects are created, so
  // this box follows the one above.
  EnableItem(IDC_NEWDAD_FORCE_SUB_WORKDIR, m_bCreateSubprojects != 0);
  // Only the remote form needs setting up again here; it also forces the security box on and
  // decides whether encryption can be chosen.
  if (m_nAccess == 1)
    OnRemoteAccess();
  return result;
}

void NewDadorerDialog::DoDataExchange(fw::DataExchange& dx) {
  WorkingFolderDialog::DoDataExchange(dx);
  dx.Text(IDC_NEWDAD_FILE_NAME, m_strFileName);
  dx.Text(IDC_NEWDAD_NAME, m_strDadorerName);
  dx.Text(IDC_NEWDAD_WORKING_DIR, m_strNewWorkingDir);
  dx.Check(IDC_NEWDAD_SECURITY, m_bSecurity);
  dx.Check(IDC_NEWDAD_AUDIT_LOG, m_bAuditLog);
  dx.Radio(IDC_NEWDAD_LOCAL, m_nAccess);
  dx.Radio(IDC_NEWDAD_VAULT_NATIVE, m_nVaultFormat);
  dx.Check(IDC_NEWDAD_ENCRYPT, m_bEncrypt);
  dx.ComboString(IDC_NEWDAD_SERVER, m_strServer);
  dx.Text(IDC_NEWDAD_FILE_PATH, m_strFilePath);
  // The check comes last, when the members above already hold what the user entered, so Validate
  // can work on them instead of the controls. A refusal leaves the exchange by exception.
  if (dx.Saving() && !Validate())
    throw fw::DataExchange::Failed{};
}

bool NewDadorerDialog::OnCommand(int id, int code, HWND control) {
  // The list's notification carries a code other than BN_CLICKED, so it must be handled before the
  // test below passes such codes to the base.
  if (id == IDC_NEWDAD_SERVER && code == CBN_SELCHANGE) {
    OnServerSelected();
    return true;
  }
  if (code != BN_CLICKED)
    return WorkingFolderDialog::OnCommand(id, code, control);
  switch (id) {
    case IDC_NEWDAD_FILE_PATH_BROWSE:
      OnBrowseFilePath();
      return true;
    case IDC_NEWDAD_ADVANCED:
      OnAdvanced();
      return true;
    case IDC_NEWDAD_REMOTE:
      OnRemoteAccess();
      return true;
    case IDC_NEWDAD_LOCAL:
      OnLocalAccess();
      return true;
    case IDC_NEWDAD_SERVERS:
      OnServers();
      return true;
    case ID_HELP:
      OpenHelpTopic(m_hWnd, ControlHelpContext(IDD_NEW_DADORER, ID_HELP));
      return true;
  }
  // Buttons without a case here, OK and Cancel among them, are left to the base class.
  return WorkingFolderDialog::OnCommand(id, code, control);
}

void NewDadorerDialog::OnRemoteAccess() {
  // A remote project must use security: the box is checked first and then locked, since disabling
  // a box does not change its check mark.
  CheckItem(IDC_NEWDAD_SECURITY, true);
  EnableItem(IDC_NEWDAD_SECURITY, false);
  EnableItem(IDC_NEWDAD_SERVERS, true);
  EnableItem(IDC_NEWDAD_SERVER, true);
  EnableItem(IDC_NEWDAD_SERVER_LABEL, true);
  EnableItem(IDC_NEWDAD_FILE_PATH, false);
  EnableItem(IDC_NEWDAD_FILE_PATH_BROWSE, false);
  if (IsEncryptionAvailable()) {
    EnableItem(IDC_NEWDAD_ENCRYPT, true);
  } else {
    // The mark is cleared as well as locked, or a check made earlier would remain in the disabled
    // box and could be saved as m_bEncrypt.
    CheckItem(IDC_NEWDAD_ENCRYPT, false);
    EnableItem(IDC_NEWDAD_ENCRYPT, false);
  }
  // Create reads 1 as a project on a server and any other value as a local one; OnLocalAccess
  // stores 0.
  m_nAccess = 1;
}

void NewDadorerDialog::OnLocalAccess() {
  // The box becomes free again but keeps its mark, so security stays checked after a change from
  // remote to local until the user clears it.
  EnableItem(IDC_NEWDAD_SECURITY, true);
  EnableItem(IDC_NEWDAD_SERVERS, false);
  EnableItem(IDC_NEWDAD_SERVER, false);
  EnableItem(IDC_NEWDAD_SERVER_LABEL, false);
  EnableItem(IDC_NEWDAD_FILE_PATH, true);
  EnableItem(IDC_NEWDAD_FILE_PATH_BROWSE, true);
  // Encryption is offered in the remote form only, so a mark made there is dropped on the way
  // back.
  CheckItem(IDC_NEWDAD_ENCRYPT, false);
  EnableItem(IDC_NEWDAD_ENCRYPT, false);
  m_nAccess = 0;
}

void NewDadorerDialog::OnBrowseFilePath() {
  // Browsing starts from the text in the edit, which may be newer than m_strFilePath because the
  // member is filled only on an exchange or a choice here.
  std::string start = GetItemText(IDC_NEWDAD_FILE_PATH);
  std::string chosen;
  {
    fw::LockGuard lock(SessionLock);
    chosen = TheFileSystemUtility().BrowseForFolder(IDS_SELECT_DADORER_PATH, IDS_DADORER_PATH_LABEL,
                                                    m_hWnd, start);
  }
  // An empty result changes nothing; a chosen folder goes to the member and the edit together so
  // that the two agree.
  if (!chosen.empty()) {
    m_strFilePath = chosen;
    SetItemText(IDC_NEWDAD_FILE_PATH, chosen);
  }
  FocusItem(IDC_NEWDAD_FILE_PATH_BROWSE);
}

void NewDadorerDialog::OnAdvanced() {
  ScmDadorerPS sheet(IDS_ADVANCED_SETTINGS, m_hWnd);
  // The vault-format buttons are never shown, so Native is never checked.
  bool pvcs = !IsItemChecked(IDC_NEWDAD_VAULT_NATIVE);
  // The sheet is given m_settings itself, not a copy made here. ApplySettings and
  // ApplyRootSettings read it after OK, once the project exists.
  sheet.EditSettings(&m_settings, pvcs);
}
