#include "connect/RemoteServerDialog.h"

#include "connect/ServerConnections.h"
#include "framework/DataExchange.h"
#include "framework/Resources.h"
#include "properties/HelpTopics.h"
#include "res/connect_res.h"
#include "support/AnsiText.h"

namespace {
constexpr size_t kMaxAddressChars = 64;
constexpr size_t kMaxEndpointChars = 64;
}  // namespace

RemoteServerDialog::RemoteServerDialog(HWND parent)
    : fw::Dialog(IDD_REMOTE_SERVER), m_hParent(parent) {}

INT_PTR RemoteServerDialog::Run() {
  m_strStartDescription = m_strDescription;
  return DoModal(m_hParent);
}

void RemoteServerDialog::DoDataExchange(fw::DataExchange& dx) {
  dx.Check(IDC_SERVER_FORGET_KEY, m_bForgetKey);
  dx.Check(IDC_SERVER_ALLOW_UNAUTHENTICATED, m_bAllowUnauthenticated);
  dx.Text(IDC_SERVER_ENDPOINT, m_strEndpoint);
  dx.MaxChars(IDC_SERVER_ENDPOINT, m_strEndpoint, kMaxEndpointChars);
  dx.Text(IDC_SERVER_ADDRESS, m_strAddress);
  dx.MaxChars(IDC_SERVER_ADDRESS, m_strAddress, kMaxAddressChars);
  dx.Text(IDC_SERVER_DESCRIPTION, m_strDescription);
}

bool RemoteServerDialog::OnInitDialog() {
  fw::Dialog::OnInitDialog();
  // The box sorts its items: each carries its table row, and the row is
  // found again through it, never by position.
  for (const ServerProtocolRow& row : ServerProtocols) {
    LRESULT index = SendItemMessage(IDC_SERVER_PROTOCOL, CB_ADDSTRING, 0,
                                    reinterpret_cast<LPARAM>(row.displayName));
    if (index >= 0)
      SendItemMessage(IDC_SERVER_PROTOCOL, CB_SETITEMDATA, static_cast<WPARAM>(index),
                      reinterpret_cast<LPARAM>(&row));
  }
  LRESULT count = SendItemMessage(IDC_SERVER_PROTOCOL, CB_GETCOUNT);
  for (LRESULT i = 0; i < count; ++i) {
    auto* row = reinterpret_cast<const ServerProtocolRow*>(
        SendItemMessage(IDC_SERVER_PROTOCOL, CB_GETITEMDATA, static_cast<WPARAM>(i)));
    if (row && row->id == m_nProtocolId)
      SendItemMessage(IDC_SERVER_PROTOCOL, CB_SETCURSEL, static_cast<WPARAM>(i));
  }
  SetItemText(IDC_SERVER_KEY, m_strKeyFingerprint.empty() ? fw::LoadString(IDS_SERVER_KEY_UNKNOWN)
                                                          : m_strKeyFingerprint);
  EnableItem(IDC_SERVER_FORGET_KEY, !m_strKeyFingerprint.empty());
  UpdateOkButton();
  return true;
}

void RemoteServerDialog::UpdateOkButton() {
  EnableItem(IDOK, !GetItemText(IDC_SERVER_DESCRIPTION).empty() &&
                       !GetItemText(IDC_SERVER_ADDRESS).empty() &&
                       !GetItemText(IDC_SERVER_ENDPOINT).empty());
}

bool RemoteServerDialog::OnCommand(int id, int code, HWND) {
  if (code == EN_CHANGE &&
      (id == IDC_SERVER_DESCRIPTION || id == IDC_SERVER_ADDRESS || id == IDC_SERVER_ENDPOINT)) {
    UpdateOkButton();
    return true;
  }
  if (id == IDC_SERVER_PROTOCOL && code == CBN_SELCHANGE) {
    LRESULT index = SendItemMessage(IDC_SERVER_PROTOCOL, CB_GETCURSEL);
    if (index >= 0) {
      auto* row = reinterpret_cast<const ServerProtocolRow*>(
          SendItemMessage(IDC_SERVER_PROTOCOL, CB_GETITEMDATA, static_cast<WPARAM>(index)));
      if (row && reinterpret_cast<LRESULT>(row) != CB_ERR)
        m_nProtocolId = row->id;
    }
    return true;
  }
  if (id == ID_HELP && code == BN_CLICKED) {
    OpenHelpTopic(m_hWnd, ControlHelpContext(IDD_REMOTE_SERVER, ID_HELP));
    return true;
  }
  return false;
}

void RemoteServerDialog::OnOK() {
  if (!UpdateData(true))
    return;
  if (m_strDescription.find(':') != std::string::npos) {
    FailValidation(IDC_SERVER_DESCRIPTION,
                   fw::FormatString("'%c' is not allowed in server description.", ':'));
    return;
  }
  // Keeping the description of the connection being modified, in any mix
  // of capitals, is not a duplicate. The list in memory is asked too: after
  // a save that failed it holds connections the file lacks, and a second
  // record under one of their names would take its place.
  if ((IsServerDescriptionStored(m_strDescription) ||
       IsServerDescriptionListed(m_strDescription)) &&
      !SameTextNoCase(m_strDescription, m_strStartDescription)) {
    FailValidation(IDC_SERVER_DESCRIPTION,
                   "Duplicate server description.\nServer description must be unique.");
    return;
  }
  EndDialog(IDOK);
}
