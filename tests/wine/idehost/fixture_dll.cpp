// A test library with the twenty entry points of ZEZirovo.dll, for testing
// idehost itself: each entry point records its call and does one thing that
// shows whether idehost plays the IDE's part (the host's answers, hand-backs,
// return values, dialogs to be answered). GetFile(n) returns the n-th record.
#include <windows.h>

#include <zezirovo/IdeHost.h>

#include <string>
#include <vector>

namespace {

// Records stay in call order and GetFile counts them from 1. The list belongs to the loaded
// module, so unloading and loading the library again starts it empty. A text pointer given out by
// GetFile may go stale when a later record makes the vector grow.
std::vector<std::string> g_log;
// CDelShutDown clears this and no entry point sets it again, so the session test answers 1 again
// only after a fresh load.
bool g_session = true;
std::string g_empty;

void Record(std::string s) {
  g_log.push_back(std::move(s));
}

std::string Text(const char* s) {
  return s ? s : "(null)";
}

// Hands back every file of both enumerations, in order, as the library does
// with the files a check-in changed.
void HandBackAll(IdeHost* host) {
  // Names go back exactly as the host gave them, without passing through Text, so a host that
  // answers null gets null handed back.
  int n = host->PrimaryFileCount(0);
  for (int i = 0; i < n; ++i)
    host->NotifyFileChanged(0, host->PrimaryFileName(0, i));
  int m = host->SecondaryFileCount(0);
  for (int i = 0; i < m; ++i)
    host->NotifyFileChanged(0, host->SecondaryFileName(0, i));
}

// A dialog built in memory: an edit (1001), a check box (1002), OK, Cancel.
// OK with an empty edit shows a warning and keeps the dialog open, as a
// failed data check does.
WORD* Align(WORD* p) {
  // Windows expects each DLGITEMTEMPLATE on a DWORD boundary. Adding 3 and clearing the low two
  // bits rounds up: an address ending in 6 becomes 9 and then 8, while one ending in 8 stays 8.
  return reinterpret_cast<WORD*>((reinterpret_cast<ULONG_PTR>(p) + 3) & ~ULONG_PTR(3));
}

// Writes one control at the next aligned position and returns the place just after it. That place
// may be unaligned, because the next call aligns its own start. There is no check for room, so the
// caller's buffer must be large enough.
WORD* AddItem(WORD* p, DWORD style, short x, short y, short cx, short cy, WORD id, WORD cls,
              const wchar_t* text) {
  p = Align(p);
  auto* item = reinterpret_cast<DLGITEMTEMPLATE*>(p);
  item->style = style | WS_CHILD | WS_VISIBLE;
  item->dwExtendedStyle = 0;
  item->x = x;
  item->y = y;
  item->cx = cx;
  item->cy = cy;
  item->id = id;
  // The variable part follows the fixed header. The word 0xFFFF tells Windows that a predefined
  // class number comes next instead of a class name; the title and an empty creation-data block
  // complete the item.
  p = reinterpret_cast<WORD*>(item + 1);
  *p++ = 0xFFFF;
  *p++ = cls;
  while (*text)
    *p++ = static_cast<WORD>(*text++);
  *p++ = 0;
  *p++ = 0;  // no creation data
  return p;
}

// The items argument must match the number of AddItem calls below, because Windows reads as many
// controls as cdit says. The zeroed buffer supplies the fields that are not set here, such as the
// dialog's position.
std::vector<WORD> BuildTemplate(const wchar_t* caption, int items) {
  std::vector<WORD> buf(1024, 0);
  auto* dlg = reinterpret_cast<DLGTEMPLATE*>(buf.data());
  // DS_SETFONT is left out on purpose of layout: with it, Windows would expect a font size and
  // name between the caption and the first control.
  dlg->style = DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  dlg->cdit = static_cast<WORD>(items);
  dlg->cx = 200;
  dlg->cy = 80;
  WORD* p = reinterpret_cast<WORD*>(dlg + 1);
  *p++ = 0;  // menu
  *p++ = 0;  // class
  while (*caption)
    *p++ = static_cast<WORD>(*caption++);
  *p++ = 0;
  p = AddItem(p, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 10, 10, 180, 14, 1001, 0x0081, L"");
  p = AddItem(p, BS_AUTOCHECKBOX | WS_TABSTOP, 10, 30, 180, 12, 1002, 0x0080, L"Option");
  p = AddItem(p, BS_DEFPUSHBUTTON | WS_TABSTOP, 90, 55, 50, 14, IDOK, 0x0080, L"OK");
  p = AddItem(p, BS_PUSHBUTTON | WS_TABSTOP, 145, 55, 50, 14, IDCANCEL, 0x0080, L"Cancel");
  return buf;
}

INT_PTR CALLBACK FormProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG)
    return TRUE;
  if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
    char text[256] = {};
    GetDlgItemTextA(dlg, 1001, text, sizeof text);
    // An empty edit leaves without EndDialog, so the same window stays up after the warning is
    // answered and can be filled in and confirmed again.
    if (!*text) {
      MessageBoxA(dlg, "A name is needed", "Fixture", MB_OK | MB_ICONEXCLAMATION);
      SetFocus(GetDlgItem(dlg, 1001));
      return TRUE;
    }
    // Recorded before EndDialog, so this entry comes ahead of the one CDelSelectSubproject writes
    // once the dialog has returned.
    Record(std::string("form: text=") + text +
           " check=" + (IsDlgButtonChecked(dlg, 1002) ? "1" : "0"));
    EndDialog(dlg, IDOK);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
    Record("form: cancelled");
    EndDialog(dlg, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

// A dialog that ignores its buttons: only a forced end closes it.
INT_PTR CALLBACK StubbornProc(HWND, UINT msg, WPARAM, LPARAM) {
  // Claiming WM_COMMAND as handled without calling EndDialog makes OK and Cancel have no effect.
  // The dialog closes when EndDialog is called from elsewhere.
  return msg == WM_INITDIALOG || msg == WM_COMMAND;
}

HINSTANCE g_module = nullptr;

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH)
    g_module = inst;
  return TRUE;
}

void __cdecl CDelCreateDadorer(IdeHost* host) {
  // The record holds the plain button number, so Yes shows as 6, No as 7 and Cancel as 2.
  int answer = MessageBoxA(host->ParentWindow(0), "Create a project?", "Fixture question",
                           MB_YESNOCANCEL | MB_ICONQUESTION);
  Record("CDelCreateDadorer answer=" + std::to_string(answer));
}

void __cdecl CDelOpenDadorer(IdeHost* host, int useBinding) {
  Record("CDelOpenDadorer " + std::to_string(useBinding) + " " + Text(host->DadorerFileName(0)));
}

void __cdecl CDelCloseDadorer() {
  Record("CDelCloseDadorer");
}
void __cdecl CDelDadorerOpening(IdeHost*) {
  Record("CDelDadorerOpening");
}

void __cdecl CDelDadorerOpened(IdeHost* host) {
  HWND parent = host->ParentWindow(0);
  // A top-level window is its own GA_ROOT ancestor, so a child control fails this test, as do null
  // and a destroyed window.
  bool topLevel = parent && IsWindow(parent) && GetAncestor(parent, GA_ROOT) == parent;
  Record(std::string("CDelDadorerOpened ") + Text(host->DadorerFileName(0)) +
         (topLevel ? " parent=top-level" : " parent=bad"));
}

int __cdecl CDelDadorerClosing(IdeHost* host) {
  Record("CDelDadorerClosing");
  // Hands back one name, the project's, and returns -1, so a single call shows both the hand-back
  // and the result reaching the host.
  host->NotifyFileChanged(0, host->DadorerFileName(0));
  return -1;
}

void __cdecl CDelDadorerChange(IdeHost*) {
  Record("CDelDadorerChange");
}
void __cdecl CDelFileOpening(IdeHost* host) {
  Record("CDelFileOpening " + Text(host->EventFileName()));
}
void __cdecl CDelFileOpened(IdeHost* host) {
  Record("CDelFileOpened " + Text(host->EventFileName()));
}
void __cdecl CDelFileClosing(IdeHost* host) {
  Record("CDelFileClosing " + Text(host->EventFileName()));
}

void __cdecl CDelAddToDadorer(IdeHost* host) {
  std::string text = "added: " + Text(host->EventFileName()) + "\nsecond line";
  // The call blocks until the box is answered, so the record below proves that the host dealt with
  // the dialog. The line break in the text shows how the host reports a message of several lines.
  MessageBoxA(host->ParentWindow(0), text.c_str(), "Fixture", MB_OK | MB_ICONINFORMATION);
  Record("CDelAddToDadorer " + Text(host->EventFileName()) +
         " units=" + std::to_string(host->PrimaryFileCount(0)));
}

void __cdecl CDelRemovedFromDadorer(IdeHost* host) {
  // The counts are read during the event, so they show whether the host changed its lists before
  // or after telling the library.
  Record("CDelRemovedFromDadorer " + Text(host->EventFileName()) +
         " units=" + std::to_string(host->PrimaryFileCount(0)) +
         " forms=" + std::to_string(host->SecondaryFileCount(0)));
}

void __cdecl CDelCheckIn(IdeHost* host) {
  Record("CDelCheckIn");
  HandBackAll(host);
}

int __cdecl CDelCheckOut(IdeHost* host) {
  Record("CDelCheckOut");
  // Out-of-range indexes must give empty text, never null or a crash.
  const char* below = host->PrimaryFileName(0, -1);
  // The count itself is the first index past the end, so this stays out of range when the host
  // reports a larger count.
  const char* beyond = host->SecondaryFileName(0, host->SecondaryFileCount(0));
  Record(std::string("out of range: ") + (below && !*below ? "empty" : "BAD") + " " +
         (beyond && !*beyond ? "empty" : "BAD"));
  // Packs both counts into one number: 6 units and 4 forms give 604. The two parts stay readable
  // while there are fewer than 100 forms.
  return host->PrimaryFileCount(0) * 100 + host->SecondaryFileCount(0);
}

void __cdecl CDelSelectSubproject() {
  std::vector<WORD> t = BuildTemplate(L"Fixture Dialog", 4);
  // The call is modal, so the template in t outlives the dialog. The result is the value given to
  // EndDialog: 1 for OK, 2 for Cancel.
  INT_PTR r = DialogBoxIndirectParamA(g_module, reinterpret_cast<DLGTEMPLATE*>(t.data()),
                                      GetActiveWindow(), FormProc, 0);
  Record("CDelSelectSubproject -> " + std::to_string(r));
}

void __cdecl CDelShutDown() {
  Record("CDelShutDown");
  g_session = false;
}

int __cdecl CDelTestExistenceOfSession() {
  // Leaves no record, so asking about the session does not shift the numbers that GetFile uses.
  return g_session ? 1 : 0;
}

void __cdecl CDelCorvid(IdeHost* host) {
  std::vector<WORD> t = BuildTemplate(L"Stubborn", 4);
  INT_PTR r = DialogBoxIndirectParamA(g_module, reinterpret_cast<DLGTEMPLATE*>(t.data()),
                                      host->ParentWindow(0), StubbornProc, 0);
  Record("CDelCorvid -> " + std::to_string(r));
}

const char* __cdecl GetFile(int index) {
  // Index 0, negative indexes and those past the last record give an empty string, not null. With
  // one record, index 1 is valid and index 2 is not.
  if (index < 1 || index > static_cast<int>(g_log.size()))
    return g_empty.c_str();
  return g_log[index - 1].c_str();
}

const char* __cdecl GetFileTest() {
  return "Fixture String";
}

}  // extern "C"
