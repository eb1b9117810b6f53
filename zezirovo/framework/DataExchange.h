// Data exchange between a dialog's controls and its members, in both
// directions, with checks. Used from Dialog::DoDataExchange:
//
//   void DoDataExchange(fw::DataExchange& dx) override {
//     dx.Text(IDC_NAME, m_strName);
//     dx.MaxChars(IDC_NAME, m_strName, 30);
//     dx.Int(IDC_DEPTH, m_nDepth, 1, 100);
//     dx.Check(IDC_LOCK, m_bLock);
//   }
//
// When storing (Saving()), a failed check moves the focus to its control,
// shows the message in a warning box and abandons the rest of the exchange;
// UpdateData then returns false and the dialog stays open. Members stored
// before the failing control keep their new values, as the exchange runs in
// order; OnOK does not end the dialog.
#pragma once

#include <windows.h>

#include <string>

namespace fw {

class Dialog;

class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool save) : m_dialog(dialog), m_save(save) {}

  bool Saving() const { return m_save; }
  Dialog& Owner() const { return m_dialog; }

  // Edit (or any window) text.
  void Text(int id, std::string& value);
  // Edit text as a signed decimal integer; "Please enter an integer." otherwise.
  void Text(int id, int& value);
  // Text as an integer in [min, max]; "Please enter an integer between %d and %d." otherwise.
  void Int(int id, int& value, int min, int max);
  // Checks on a value already stored (after Text for the same id).
  void Range(int id, int value, int min, int max);
  void MaxChars(int id, const std::string& value, size_t maxChars);
  // A check box: BST_ state as an integer, or checked as a boolean.
  void Check(int id, int& value);
  void Check(int id, bool& value);
  // A radio group from firstId up to the next control with WS_GROUP: the
  // index of the checked button, -1 when none is checked.
  void Radio(int firstId, int& index);
  // Combo box: the selection's (or edit field's) text; the selection's index (-1: none).
  void ComboString(int id, std::string& value);
  void ComboIndex(int id, int& index);
  // List box: the selected item's text; the selection's index (-1: none).
  void ListString(int id, std::string& value);
  void ListIndex(int id, int& index);

  // Fails the exchange at control id with message (when storing; otherwise a no-op).
  void Fail(int id, const std::string& message);

  // Thrown by Fail and caught by Dialog::UpdateData; never leaves it.
  struct Failed {};

 private:
  HWND Item(int id) const;
  Dialog& m_dialog;
  bool m_save;
};

}  // namespace fw
