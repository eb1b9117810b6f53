// Dialogs over templates in the resource module, modal or modeless.
//
// A dialog class derives from Dialog, names its template id, and overrides
// what it needs: OnInitDialog, OnOK, OnCancel, OnCommand, OnNotify, the
// general OnMessage hook, and DoDataExchange for the exchange between
// members and controls (see DataExchange.h). The default OnOK stores the
// controls into the members (UpdateData) and ends the dialog with IDOK only
// when every check passed; the default OnCancel ends it with IDCANCEL and
// stores nothing.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

namespace fw {

class DataExchange;

// Window properties the framework sets on every dialog it creates, so that
// tools (the dialog test driver) can tell which template a window came from.
inline constexpr char kTemplateIdProp[] = "Corvid.DialogTemplate";
inline constexpr char kModelessProp[] = "Corvid.Modeless";

class Dialog {
 public:
  explicit Dialog(UINT templateId);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog modally and returns the value given to EndDialog, or -1
  // when the template is missing or the window could not be made. Without a
  // parent the dialog is owned by the active window.
  INT_PTR DoModal(HWND parent = nullptr);

  // Creates the dialog modelessly (shown when its template says WS_VISIBLE,
  // or by ShowWindow). False when it could not be made. The host's message
  // loop should pass messages through IsDialogMessage(msg) for keyboard use.
  bool Create(HWND parent = nullptr);
  // Destroys a modeless dialog's window (nothing when there is none).
  void DestroyWindow();
  bool IsDialogMessage(MSG& msg);

  // Ends a modal dialog with result; a modeless dialog is destroyed.
  void EndDialog(INT_PTR result);

  HWND Handle() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }
  UINT TemplateId() const { return m_templateId; }
  bool IsModal() const { return m_modal; }
  // The result given to EndDialog (IDCANCEL until then).
  INT_PTR Result() const { return m_result; }

  // Controls.
  HWND GetItem(int id) const;
  std::string GetItemText(int id) const;
  void SetItemText(int id, const std::string& text);
  int GetItemInt(int id, bool* ok = nullptr) const;
  void SetItemInt(int id, int value);
  void EnableItem(int id, bool enable = true);
  bool IsItemEnabled(int id) const;
  void ShowItem(int id, bool show = true);
  void CheckItem(int id, bool checked = true) {
    SetCheckState(id, checked ? BST_CHECKED : BST_UNCHECKED);
  }
  bool IsItemChecked(int id) const { return CheckState(id) == BST_CHECKED; }
  // BST_CHECKED, BST_UNCHECKED or BST_INDETERMINATE.
  void SetCheckState(int id, UINT state);
  UINT CheckState(int id) const;
  void CheckRadio(int firstId, int lastId, int checkId);
  // Focus to a control the way the dialog manager does it (an edit control
  // gets its text selected).
  void FocusItem(int id);
  LRESULT SendItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  // Items of a list box or combo box.
  void AddListString(int id, const std::string& text);
  void AddComboString(int id, const std::string& text);
  std::vector<std::string> ListStrings(int id) const;
  std::vector<std::string> ComboStrings(int id) const;

  std::string Caption() const;
  void SetCaption(const std::string& text);
  // Centres the dialog over a window (the owner when null, else the desktop's work area).
  // A modal dialog that neither its template (DS_CENTER) nor its OnInitDialog
  // places is centred on its owner after OnInitDialog.
  void CenterWindow(HWND over = nullptr);

  // Moves data between controls and members through DoDataExchange: into
  // the controls with save false, into the members with save true. A failed
  // check has already moved the focus and shown its warning; the result is
  // then false.
  bool UpdateData(bool save = true);

  // For checks written by hand: moves the focus to the control (selecting an
  // edit control's text), shows message in a warning box and returns false,
  // so that OnOK can "return" without ending the dialog.
  bool FailValidation(int id, const std::string& message);

 protected:
  // After the controls exist. The default fills them (UpdateData(false)) and
  // returns true so that the dialog manager sets the focus.
  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // A WM_COMMAND other than IDOK and IDCANCEL; return true when handled.
  virtual bool OnCommand(int id, int code, HWND control);
  // A WM_NOTIFY; return true when handled, with result as the answer.
  virtual bool OnNotify(int id, NMHDR* header, LRESULT& result);
  // Every message first; return true when handled, with result as the
  // dialog procedure's answer (for WM_NOTIFY and the like, as DWLP_MSGRESULT).
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  virtual void DoDataExchange(DataExchange& dx);
  // While the window is being destroyed; its controls still exist.
  virtual void OnDestroy();
  // After the window is gone (m_hWnd is null again). A modeless dialog that
  // owns itself may delete itself here.
  virtual void OnFinalDestroy();

  HWND m_hWnd = nullptr;

  // The one way into an object from a window procedure of the system's
  // dialog manager or property sheet: `created` is the object being created
  // (on WM_INITDIALOG; bound to the window then), null for every other
  // message. No exception leaves it.
  static INT_PTR Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, Dialog* created);
  // What the window procedure returns for a message a handler answered with
  // `result`.
  INT_PTR ProcedureResult(UINT message, LRESULT result);
  // WM_DESTROY and WM_NCDESTROY, the same for every kind of dialog; false
  // for any other message.
  bool HandleEndOfWindow(UINT message);

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // After OnInitDialog: centres a modal dialog on its owner unless something
  // placed it (`before` is where the system put it).
  void CenterUnlessPlaced(const RECT& before);

  UINT m_templateId;
  bool m_modal = false;
  bool m_placed = false;  // CenterWindow ran since the dialog was made
  INT_PTR m_result = IDCANCEL;
};

}  // namespace fw
