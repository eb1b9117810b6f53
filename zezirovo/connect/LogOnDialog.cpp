/*
 * Asks for a user name and password in two modal forms built on one template. The project form
 * logs on inside OnOK, so a failed try can leave the dialog open, and Run returns a user only when
 * a login or a new membership ended it with IDOK. The server form makes no login and just hands
 * its two texts to the caller. Login and AddUser run under SessionLock, and library failures
 * arrive as ScmException pointers that the handler has to release.
 */
#include "connect/LogOnDialog.h"

#include <windows.h>

#include "connect/NewUserInfo.h"
#include "framework/CriticalSection.h"
#include "framework/DataExchange.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "properties/HelpTopics.h"
#include "properties/ScmUserPS.h"
#include "res/connect_res.h"
#include "session/Globals.h"

namespace {

// EM_LIMITTEXT restricts typing only; a longer name that the program puts into the edit stays
// whole.
constexpr int kMaxChars = 32;

std::string TrimRight(std::string text) {
  // Only blanks and tabs at the end go: " ann \t" becomes " ann", and a text of nothing but blanks
  // becomes empty.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  return text;
}

// Shows a project-library failure unless the library has shown it already,
// and frees it.
void ReportScmFailure(ScmException* e) {
  if (!e->IsReported())
    fw::StopBox(e->ErrorString());
  e->Release();
}

}  // namespace

std::string SystemUserName() {
  char name[32] = {};
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size))
    return std::string();
  return std::string(name);
}

// ------------------------------------------------------------ both forms

LogOnForm::LogOnForm() : fw::Dialog(IDD_LOG_ON), m_strUserName(SystemUserName()) {}

void LogOnForm::DoDataExchange(fw::DataExchange& dx) {
  dx.Text(IDC_LOGON_USER_NAME, m_strUserName);
  dx.Text(IDC_LOGON_PASSWORD, m_strPassword);
  // Trimming is done only when the controls are read, so the edits go on showing what was typed.
  if (dx.Saving()) {
    m_strUserName = TrimRight(m_strUserName);
    m_strPassword = TrimRight(m_strPassword);
  }
}

bool LogOnForm::OnCommand(int id, int code, HWND) {
  if (id == ID_HELP && code == BN_CLICKED) {
    OpenHelpTopic(m_hWnd, ControlHelpContext(IDD_LOG_ON, ID_HELP));
    return true;
  }
  return false;
}

// ------------------------------------------------------------ project form

LogOnDialog::LogOnDialog(HWND parent) : m_hParent(parent) {}

ScmUser* LogOnDialog::Run(ScmDadorer* dadorer, const std::string& userName, UINT captionId) {
  m_pDadorer = dadorer;
  m_nCaptionId = captionId;
  if (!userName.empty())
    m_strUserName = userName;
  // Cleared for each run, so that neither a user nor a failure count from an earlier run of the
  // same object carries over.
  m_pUser = nullptr;
  m_nFailures = 0;
  // OnInitDialog dereferences the project, so a null one has to stop here, before the dialog is
  // made.
  if (!dadorer)
    return nullptr;
  return DoModal(m_hParent) == IDOK ? m_pUser : nullptr;
}

bool LogOnDialog::OnInitDialog() {
  fw::Dialog::OnInitDialog();
  SetCaption(fw::LoadString(m_nCaptionId ? m_nCaptionId : IDS_LOG_ON_CAPTION) +
             m_pDadorer->EntityName());
  SendItemMessage(IDC_LOGON_USER_NAME, EM_LIMITTEXT, kMaxChars);
  // With security on, the name is usually filled in already and the password comes next; without
  // it the password controls are disabled and hidden, and the name gets the focus.
  if (m_pDadorer->UseSecurity()) {
    SendItemMessage(IDC_LOGON_PASSWORD, EM_LIMITTEXT, kMaxChars);
    FocusItem(IDC_LOGON_PASSWORD);
  } else {
    FocusItem(IDC_LOGON_USER_NAME);
    for (int id : {IDC_LOGON_PASSWORD_LABEL, IDC_LOGON_PASSWORD}) {
      EnableItem(id, false);
      ShowItem(id, false);
    }
  }
  CenterWindow(GetDesktopWindow());
  return false;  // the focus is set
}

bool LogOnDialog::OfferMembership() {
  std::string question = m_strUserName + " " + fw::LoadString(IDS_NOT_A_MEMBER);
  if (fw::QuestionBox(question, MB_YESNO) != IDYES)
    return false;

  NewUserInfo record;
  record.m_strName = m_strUserName;
  ScmUserPS sheet(m_hWnd, m_pDadorer);
  // Cancelling the sheet gives up the whole log on, whereas answering No to the question above
  // only counts as a failed try in OnOK.
  if (sheet.ShowNewUser(&record, m_pDadorer->UseSecurity(), false) != IDOK) {
    EndDialog(IDCANCEL);
    return true;
  }
  ScmUser* user = nullptr;
  try {
    {
      fw::LockGuard guard(SessionLock);
      user = m_pDadorer->AddUser(&ProductNotify, nullptr, record.m_strName, record.m_strPassword,
                                 record.m_nAdministrator, record.m_nForcePasswordChange, 0);
    }
    {
      fw::LockGuard guard(SessionLock);
      user = m_pDadorer->Login(&ProductNotify, user->EntityName(), user->Password());
    }
    // The mail name is an update of its own: a failure cancels it and is thrown on to the handler
    // below, which reports it.
    user->BeginUpdate();
    try {
      fw::LockGuard guard(SessionLock);
      user->SetMailName(&ProductNotify, nullptr, record.m_strMailName);
    } catch (...) {
      user->CancelUpdate();
      throw;
    }
    user->EndUpdate();
  } catch (ScmException* e) {
    // The member may exist by now; the user can try to log on again.
    ReportScmFailure(e);
    return false;
  }
  // Set only after every step has worked; until then it keeps the null from Run.
  m_pUser = user;
  EndDialog(IDOK);
  return true;
}

void LogOnDialog::OnOK() {
  UpdateData(true);
  try {
    fw::LockGuard guard(SessionLock);
    // Only a prompt of this log on may end the dialog.
    ProductNotify.ResetReturnCode();
    m_pUser = m_pDadorer->Login(&ProductNotify, m_strUserName, m_strPassword);
    EndDialog(IDOK);
    return;
  } catch (ScmException* e) {
    // Read before Release, because the exception must not be touched afterwards. The lock guard of
    // the try block is already gone here, so the membership dialogs do not run under SessionLock.
    bool reported = e->IsReported();
    e->Release();
    if (!reported && OfferMembership())
      return;
  } catch (...) {
    fw::ReportCurrentException();
  }
  ++m_nFailures;
  bool cancelled;
  {
    fw::LockGuard guard(SessionLock);
    cancelled = ProductNotify.ReturnCode() == kScmAnswerCancel;
  }
  // With kMaxTries at 4, failures 1 to 3 return to the name edit and the fourth ends the dialog; a
  // cancelled library prompt ends it at once.
  if (m_nFailures >= kMaxTries || cancelled) {
    EndDialog(IDCANCEL);
    return;
  }
  FocusItem(IDC_LOGON_USER_NAME);
}

ScmUser* LogOnForDadorer(ScmDadorer* dadorer, const std::string& userName) {
  LogOnDialog dialog(nullptr);
  return dialog.Run(dadorer, userName, 0);
}

// ------------------------------------------------------------- server form

ServerLogOnDialog::ServerLogOnDialog(const ScmServerDadorer* pending, HWND parent)
    : m_pPending(pending), m_hParent(parent) {}

INT_PTR ServerLogOnDialog::Run() {
  return DoModal(m_hParent);
}

bool ServerLogOnDialog::OnInitDialog() {
  fw::Dialog::OnInitDialog();
  std::string where;
  // Without a pending project the caption is just its opening words.
  if (m_pPending) {
    fw::LockGuard guard(SessionLock);
    where =
        fw::FormatString("[%s] %s", m_pPending->ServerConnectionInfo().ServerDescription().c_str(),
                         m_pPending->ServerDadorerName().c_str());
  }
  SetCaption(fw::LoadString(IDS_LOG_ON_CAPTION) + where);
  SendItemMessage(IDC_LOGON_USER_NAME, EM_LIMITTEXT, kMaxChars);
  SendItemMessage(IDC_LOGON_PASSWORD, EM_LIMITTEXT, kMaxChars);
  FocusItem(IDC_LOGON_PASSWORD);
  CenterWindow(GetDesktopWindow());
  return false;
}

void ServerLogOnDialog::OnOK() {
  // The texts must reach the members before the dialog ends, as the caller reads them after it has
  // closed.
  UpdateData(true);
  EndDialog(IDOK);
}
