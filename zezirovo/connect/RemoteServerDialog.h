// Remote Server (template 272): edits one connection record's description,
// address, endpoint and protocol, and shows the fingerprint of the server's
// signing key that the record pins (the user may forget it, to accept a
// server's new key) and whether a server without a key is allowed.
#pragma once

#include <string>

#include "framework/Dialog.h"

class RemoteServerDialog : public fw::Dialog {
 public:
  explicit RemoteServerDialog(HWND parent = nullptr);

  // The caller sets the four values, runs the dialog and on IDOK reads them
  // back. The description at the start is the one a modified connection
  // may keep in any mix of capitals.
  INT_PTR Run();

  std::string m_strDescription;
  std::string m_strAddress;
  std::string m_strEndpoint;
  int m_nProtocolId = 0;  // a row id of the protocol table
  std::string m_strStartDescription;
  // The pinned key's fingerprint (empty: none yet), and on IDOK whether the
  // user chose to forget it.
  std::string m_strKeyFingerprint;
  bool m_bForgetKey = false;
  // Whether a server of protocol version 2 (no signing key) may be used.
  bool m_bAllowUnauthenticated = false;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int code, HWND control) override;
  void DoDataExchange(fw::DataExchange& dx) override;

 private:
  void UpdateOkButton();
  HWND m_hParent;
};
