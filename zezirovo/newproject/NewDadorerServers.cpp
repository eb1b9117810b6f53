// The server box of the New Dadorer dialog: the stored connections, the
// chosen one, and the Remote Servers dialog behind "Servers...".
#include "connect/RemoteServersDialog.h"
#include "connect/ServerConnections.h"
#include "newproject/NewDadorerDialog.h"
#include "res/newproject_res.h"
#include "session/Globals.h"

// Emptying the box also drops its selection, so a caller that wants one must select again
// afterwards, as OnServers does.
void NewDadorerDialog::FillServerList() {
  SendItemMessage(IDC_NEWDAD_SERVER, CB_RESETCONTENT);
  fw::LockGuard lock(SessionLock);
  for (const auto& entry : ServerConnections())
    AddComboString(IDC_NEWDAD_SERVER, entry.first);
}

void NewDadorerDialog::OnServerSelected() {
  LRESULT selection = SendItemMessage(IDC_NEWDAD_SERVER, CB_GETCURSEL);
  if (selection == CB_ERR)
    return;
  LRESULT length = SendItemMessage(IDC_NEWDAD_SERVER, CB_GETLBTEXTLEN, selection);
  if (length == CB_ERR)
    return;
  // CB_GETLBTEXTLEN does not count the terminating null that CB_GETLBTEXT writes, hence one
  // character more here; the resize below drops it again, or the map lookup would compare a key
  // that is one character too long.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendItemMessage(IDC_NEWDAD_SERVER, CB_GETLBTEXT, selection,
                  reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  fw::LockGuard lock(SessionLock);
  ServerConnectionMap& list = ServerConnections();
  auto found = list.find(text);
  // A text without a stored connection leaves m_connection as it was.
  if (found != list.end() && found->second)
    m_connection = *found->second;
}

void NewDadorerDialog::OnServers() {
  RemoteServersDialog servers(m_hWnd);
  if (servers.Run() != IDOK)
    return;
  bool chosen = servers.CopyChosenConnection(m_connection);
  FillServerList();
  if (!chosen)
    return;
  std::string description = m_connection.ServerDescription();
  LRESULT index = SendItemMessage(IDC_NEWDAD_SERVER, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(description.c_str()));
  // CB_SETCURSEL sends no selection notification, so m_connection keeps what the servers dialog
  // copied into it. An index of -1 leaves the box with nothing selected.
  SendItemMessage(IDC_NEWDAD_SERVER, CB_SETCURSEL,
                  index == CB_ERR ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(index));
}
