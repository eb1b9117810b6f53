#include "connect/RemoteServersDialog.h"

#include "connect/RemoteServerDialog.h"
#include "connect/ServerConnections.h"
#include "framework/CriticalSection.h"
#include "framework/MessageBoxes.h"
#include "properties/HelpTopics.h"
#include "res/connect_res.h"

namespace {

// Writes what the Remote Server dialog confirmed into a record, in the
// order the record's users expect: description, address, protocol, endpoint.
void WriteEditedRecord(ScmServerConnection& record, const RemoteServerDialog& edit) {
  int id = edit.m_nProtocolId;
  if (id < 0 || id >= kServerProtocolCount)
    id = 0;
  const std::string address = record.ServerName(), protocol = record.ServerProtocol(),
                    endpoint = record.ServerEndpoint();
  record.SetServerDescription(edit.m_strDescription);
  record.SetServerName(edit.m_strAddress);
  record.SetServerProtocol(ServerProtocols[id].protocolSequence);
  record.SetServerEndpoint(StoredEndpoint(id, edit.m_strEndpoint));
  record.SetAllowUnauthenticated(edit.m_bAllowUnauthenticated);
  // The key belongs to the server the record reached: a record that now
  // points elsewhere, or whose user chose so, trusts the next key anew.
  if (edit.m_bForgetKey || address != record.ServerName() || protocol != record.ServerProtocol() ||
      endpoint != record.ServerEndpoint())
    record.ForgetServerKey();
}

const char kNone[] = "None";

}  // namespace

RemoteServersDialog::RemoteServersDialog(HWND parent)
    : fw::Dialog(IDD_REMOTE_SERVERS), m_hParent(parent) {}

INT_PTR RemoteServersDialog::Run() {
  // Clears the choice of an earlier run, whose record may since have been deleted, so a cancelled
  // run leaves none.
  m_pChosenConnection = nullptr;
  return DoModal(m_hParent);
}

// The pointer refers to a record the list owns, so the copy is made under the lock and before
// anything removes that record. When it returns false, the caller's object is unchanged.
bool RemoteServersDialog::CopyChosenConnection(ScmServerConnection& copy) const {
  fw::LockGuard guard(SessionLock);
  if (!m_pChosenConnection)
    return false;
  copy = *m_pChosenConnection;
  return true;
}

bool RemoteServersDialog::OnInitDialog() {
  fw::Dialog::OnInitDialog();
  FillList();
  // Setting the selection from code sends no LBN_SELCHANGE, which is why ShowDetails is called
  // explicitly afterwards.
  if (SendItemMessage(IDC_SERVERS_LIST, LB_GETCOUNT) > 0)
    SendItemMessage(IDC_SERVERS_LIST, LB_SETCURSEL, 0);
  ShowDetails();
  return true;
}

// ServerDescriptions returns copies, so SessionLock is not held while the list box is being
// filled. The reset also drops the selection; callers set it again.
void RemoteServersDialog::FillList() {
  SendItemMessage(IDC_SERVERS_LIST, LB_RESETCONTENT);
  for (const std::string& description : ServerDescriptions())
    AddListString(IDC_SERVERS_LIST, description);
}

std::string RemoteServersDialog::SelectedDescription() const {
  LRESULT index = SendItemMessage(IDC_SERVERS_LIST, LB_GETCURSEL);
  if (index < 0)
    return std::string();
  LRESULT length = SendItemMessage(IDC_SERVERS_LIST, LB_GETTEXTLEN, static_cast<WPARAM>(index));
  if (length < 0)
    return std::string();
  // One extra character leaves room for the terminator that LB_GETTEXT writes. For "Main" the
  // buffer has 5 characters, LB_GETTEXT returns 4 and the resize cuts the terminator off; an error
  // gives an empty string.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  LRESULT got = SendItemMessage(IDC_SERVERS_LIST, LB_GETTEXT, static_cast<WPARAM>(index),
                                reinterpret_cast<LPARAM>(text.data()));
  text.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return text;
}

// Three outcomes: with no selection the fields read "None" and the buttons are disabled; with a
// selection missing from the list the fields are blank; otherwise they come from the record. The
// strings are gathered under the lock and put into the controls after it is released.
void RemoteServersDialog::ShowDetails() {
  bool selected = SendItemMessage(IDC_SERVERS_LIST, LB_GETCURSEL) >= 0;
  std::string address = kNone, endpoint = kNone, protocol = kNone;
  if (selected) {
    const std::string description = SelectedDescription();
    fw::LockGuard guard(SessionLock);
    ServerConnectionMap& list = ServerConnections();
    auto found = list.find(description);
    if (found != list.end()) {
      const ScmServerConnection& record = *found->second;
      int index = ProtocolIndexOf(record);
      address = record.ServerName();
      // A protocol outside the table has index 3, one past the last row, so it must not index the
      // table. Its name is shown blank and its endpoint as stored.
      protocol = index < kServerProtocolCount ? ServerProtocols[index].displayName : "";
      endpoint = DisplayEndpoint(index, record.ServerEndpoint());
    } else {
      address = endpoint = protocol = std::string();
    }
  }
  SetItemText(IDC_SERVERS_ADDRESS, address);
  SetItemText(IDC_SERVERS_ENDPOINT, endpoint);
  SetItemText(IDC_SERVERS_PROTOCOL, protocol);
  for (int id : {IDC_SERVERS_MODIFY, IDC_SERVERS_DELETE, static_cast<int>(IDOK)})
    EnableItem(id, selected);
}

// Call this after the list has changed and without holding SessionLock, because the save can show
// a message box.
void RemoteServersDialog::Refresh(const std::string& description) {
  SaveServerConnections();
  FillList();
  LRESULT index = LB_ERR;
  // A start index of -1 makes the search cover the whole list box. When nothing is found or the
  // description is empty, LB_SETCURSEL with -1 clears the selection.
  if (!description.empty())
    index = SendItemMessage(IDC_SERVERS_LIST, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(description.c_str()));
  SendItemMessage(IDC_SERVERS_LIST, LB_SETCURSEL, index >= 0 ? static_cast<WPARAM>(index) : -1);
  ShowDetails();
}

void RemoteServersDialog::OnNew() {
  auto record = std::make_unique<ScmServerConnection>();
  RemoteServerDialog edit(m_hWnd);
  edit.m_strDescription = record->ServerDescription();
  edit.m_strAddress = record->ServerName();
  edit.m_strEndpoint = record->ServerEndpoint();
  edit.m_nProtocolId = 0;
  if (edit.Run() != IDOK)
    return;  // the new record goes with the unique pointer
  WriteEditedRecord(*record, edit);
  const std::string description = record->ServerDescription();
  {
    fw::LockGuard guard(SessionLock);
    // The record moves into the list under its own description; an entry already stored under the
    // same key would be replaced.
    ServerConnections()[description] = std::move(record);
  }
  Refresh(description);
}

void RemoteServersDialog::OnModify() {
  const std::string oldDescription = SelectedDescription();
  RemoteServerDialog edit(m_hWnd);
  {
    fw::LockGuard guard(SessionLock);
    ServerConnectionMap& list = ServerConnections();
    auto found = list.find(oldDescription);
    if (found == list.end())
      return;
    const ScmServerConnection& record = *found->second;
    int index = ProtocolIndexOf(record);
    edit.m_strDescription = record.ServerDescription();
    edit.m_strAddress = record.ServerName();
    if (index < kServerProtocolCount)
      edit.m_nProtocolId = ServerProtocols[index].id;
    edit.m_strEndpoint = DisplayEndpoint(index, record.ServerEndpoint());
    edit.m_strKeyFingerprint = record.ServerKeyFingerprint();
    edit.m_bAllowUnauthenticated = record.AllowUnauthenticated();
  }
  if (edit.Run() != IDOK)
    return;
  const std::string newDescription = edit.m_strDescription;
  {
    fw::LockGuard guard(SessionLock);
    ServerConnectionMap& list = ServerConnections();
    auto found = list.find(oldDescription);
    if (found == list.end())
      return;
    std::unique_ptr<ScmServerConnection> record = std::move(found->second);
    WriteEditedRecord(*record, edit);
    if (newDescription != oldDescription)
      list.erase(found);
    list[newDescription] = std::move(record);
  }
  Refresh(newDescription);
}

void RemoteServersDialog::OnDelete() {
  if (fw::QuestionBox("Delete this connection?", MB_YESNO) != IDYES)
    return;
  LRESULT index = SendItemMessage(IDC_SERVERS_LIST, LB_GETCURSEL);
  const std::string description = SelectedDescription();
  std::string above;
  // The text of the row above is read before the refill, since the row numbers may change.
  // Deleting row 2 selects the former row 1; deleting row 0 leaves `above` empty and nothing
  // selected.
  if (index > 0) {
    LRESULT length =
        SendItemMessage(IDC_SERVERS_LIST, LB_GETTEXTLEN, static_cast<WPARAM>(index - 1));
    if (length >= 0) {
      above.assign(static_cast<size_t>(length) + 1, '\0');
      LRESULT got = SendItemMessage(IDC_SERVERS_LIST, LB_GETTEXT, static_cast<WPARAM>(index - 1),
                                    reinterpret_cast<LPARAM>(above.data()));
      above.resize(got < 0 ? 0 : static_cast<size_t>(got));
    }
  }
  {
    fw::LockGuard guard(SessionLock);
    ServerConnections().erase(description);
  }
  Refresh(above);
}

void RemoteServersDialog::OnOK() {
  const std::string description = SelectedDescription();
  {
    fw::LockGuard guard(SessionLock);
    ServerConnectionMap& list = ServerConnections();
    // An empty description counts as no selection, so it is not looked up.
    auto found = description.empty() ? list.end() : list.find(description);
    m_pChosenConnection = found == list.end() ? nullptr : found->second.get();
  }
  // Saving again gives a change whose earlier save failed another try. The dialog closes with IDOK
  // whatever the result.
  SaveServerConnections();
  EndDialog(IDOK);
}

bool RemoteServersDialog::OnCommand(int id, int code, HWND) {
  if (id == IDC_SERVERS_LIST && code == LBN_SELCHANGE) {
    ShowDetails();
    return true;
  }
  if (code != BN_CLICKED)
    return false;
  switch (id) {
    case IDC_SERVERS_NEW:
      OnNew();
      return true;
    case IDC_SERVERS_MODIFY:
      OnModify();
      return true;
    case IDC_SERVERS_DELETE:
      OnDelete();
      return true;
    case ID_HELP:
      OpenHelpTopic(m_hWnd, ControlHelpContext(IDD_REMOTE_SERVERS, ID_HELP));
      return true;
    default:
      return false;
  }
}
