/*
 * Turns menu picks into driver verbs and shows the outcome in two panes, a list box of project
 * files and a read-only edit box used as a log. A menu pick travels through Proc and OnMessage to
 * OnCommand, which mostly calls DoVerb; that logs the verb, runs it through the driver and
 * rebuilds the file list. The driver reports through the sink bound in the constructor, so its
 * lines land in the same log. folder_ is both the base folder for verbs and the starting folder of
 * the pickers. Create has to succeed before Run is called.
 */
#include "MainWindow.h"

#include <commdlg.h>

namespace idehost {
namespace {

using M = MainWindow;

// The ids here are the ones OnCommand switches on, so a new item needs an entry in both places.
// Nothing is freed by hand: the submenus belong to the bar, and Windows destroys the bar with the
// window it is attached to.
HMENU BuildMenu() {
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, M::kOpenProject, "&Open project (.dpr)...");
  AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(file, MF_STRING, M::kExit, "E&xit");
  HMENU sc = CreatePopupMenu();
  AppendMenuA(sc, MF_STRING, M::kScOpen, "&Open");
  AppendMenuA(sc, MF_STRING, M::kScCreate, "C&reate");
  AppendMenuA(sc, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(sc, MF_STRING, M::kScCheckIn, "Check &In");
  AppendMenuA(sc, MF_STRING, M::kScCheckOut, "Check O&ut");
  AppendMenuA(sc, MF_STRING, M::kScSelect, "Select &Subproject");
  AppendMenuA(sc, MF_STRING, M::kScCorvid, "&Corvid");
  AppendMenuA(sc, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(sc, MF_STRING, M::kScClose, "C&lose project");
  AppendMenuA(sc, MF_STRING, M::kScAdded, "File &added...");
  AppendMenuA(sc, MF_STRING, M::kScRemoved, "File re&moved...");
  AppendMenuA(sc, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(sc, MF_STRING, M::kScShutDown, "Shut &down");
  HMENU bar = CreateMenu();
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sc), "&Source Control");
  return bar;
}

}  // namespace

// The sink captures `this`, which is one reason the object must not be copied. Lines that arrive
// before Create has made the log pane are dropped by Log.
MainWindow::MainWindow() : driver_([this](const std::string& l) { Log(l); }) {}

MainWindow::~MainWindow() {
  // wnd_ keeps its old value after Exit has destroyed the window, so the handle is checked before
  // it is destroyed here.
  if (wnd_ && IsWindow(wnd_))
    DestroyWindow(wnd_);
}

bool MainWindow::Create(HINSTANCE instance) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &MainWindow::Proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  // A second window in the same process finds the class already registered and simply uses it.
  if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return false;
  // Passing `this` as the last argument is how Proc learns which object the window belongs to.
  wnd_ = CreateWindowExA(0, kClassName, "idehost", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                         CW_USEDEFAULT, 900, 560, nullptr, BuildMenu(), instance, this);
  if (!wnd_)
    return false;
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // Both panes start with no size; the WM_SIZE call below places them.
  files_ = CreateWindowExA(WS_EX_CLIENTEDGE, "LISTBOX", "",
                           WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT,
                           0, 0, 0, 0, wnd_, nullptr, instance, nullptr);
  log_ = CreateWindowExA(
      WS_EX_CLIENTEDGE, "EDIT", "",
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
      0, 0, 0, 0, wnd_, nullptr, instance, nullptr);
  SendMessageA(files_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  SendMessageA(log_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // A list box does not measure its own items, so without a set extent the horizontal scroll bar
  // would not appear for long paths.
  SendMessageA(files_, LB_SETHORIZONTALEXTENT, 1200, 0);
  RECT r;
  GetClientRect(wnd_, &r);
  // Runs the layout by hand, because the panes did not exist yet while the main window was being
  // created. The size is packed as Windows packs it, width in the low word and height in the high
  // word.
  OnMessage(WM_SIZE, 0, MAKELPARAM(r.right, r.bottom));
  // From here on the host can answer ParentWindow with a real handle.
  driver_.SetMainWindow(wnd_);
  return true;
}

int MainWindow::Run(int show, const std::string& dllPath, const std::string& projectPath) {
  ShowWindow(wnd_, show);
  UpdateWindow(wnd_);
  Log("> load " + dllPath);
  // The result is not checked: the window opens either way, and a project can still be listed
  // without a library. Only the "opened" event below depends on the library being loaded.
  driver_.LoadLibrary(dllPath);
  if (!projectPath.empty()) {
    Log("> project " + projectPath);
    if (driver_.OpenProject(projectPath)) {
      folder_ = FolderOf(driver_.Host().Project().projectFile);
      RefreshFiles();
      if (driver_.Library().Loaded())
        DoVerb("opened");  // as the IDE opening a project does
    }
  }
  MSG msg;
  // GetMessage gives 0 for WM_QUIT and -1 on an error, so testing for more than 0 ends the loop in
  // both cases.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK MainWindow::Proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE carries the creation argument, so the object is tied to the window here. wnd_ is
  // set now and not after CreateWindowExA returns, since OnMessage already passes it to
  // DefWindowProcA for the messages sent in between. Messages that come earlier still find no
  // object and get the default handling.
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
    SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->wnd_ = wnd;
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
  return self ? self->OnMessage(msg, wp, lp) : DefWindowProcA(wnd, msg, wp, lp);
}

LRESULT MainWindow::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE: {
      int w = LOWORD(lp), h = HIWORD(lp);
      // The list takes a third of the width and the log the rest, with 4 pixels around each. At w
      // = 900 the list runs from 4 to 298 and the log from 302 to 896.
      if (files_)
        MoveWindow(files_, 4, 4, w / 3 - 6, h - 8, TRUE);
      if (log_)
        MoveWindow(log_, w / 3 + 2, 4, w - w / 3 - 6, h - 8, TRUE);
      return 0;
    }
    case WM_COMMAND:
      // Both are zero only for a menu pick. The panes send their own notifications as WM_COMMAND
      // too, but with their window handle in lp.
      if (HIWORD(wp) == 0 && lp == 0)
        OnCommand(LOWORD(wp));
      return 0;
    case WM_CLOSE:
      // Closing by the title bar takes the same way out as the Exit command, so the library is
      // shut down there as well.
      OnCommand(kExit);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(wnd_, msg, wp, lp);
}

// An empty `arg` means the verb gets no argument at all, not an empty one. The result of Do is
// ignored, since it only matters for stopping a script.
void MainWindow::DoVerb(const char* verb, const std::string& arg) {
  Log(std::string("> ") + verb + (arg.empty() ? "" : " " + arg));
  std::vector<std::string> args;
  if (!arg.empty())
    args.push_back(arg);
  driver_.Do(verb, args, folder_);
  RefreshFiles();
}

void MainWindow::OnCommand(int id) {
  std::string path;
  switch (id) {
    case kOpenProject:
      if (PickFile(true, path)) {
        // The IDE closes the current project before it opens another.
        if (driver_.Host().HasProject() && driver_.Library().Loaded() && !driver_.ShutDown())
          DoVerb("closing");
        Log("> project " + path);
        if (driver_.OpenProject(path)) {
          // folder_ moves only after a successful open; a failed one leaves the pickers and
          // relative paths where they were.
          folder_ = FolderOf(driver_.Host().Project().projectFile);
          RefreshFiles();
          DoVerb("opened");
        }
      }
      break;
    case kExit:
      // The expert shuts the library down before the IDE unloads it.
      if (driver_.Library().Loaded() && !driver_.ShutDown())
        DoVerb("shutdown");
      // This sends WM_DESTROY, which posts the quit message that ends the loop in Run.
      DestroyWindow(wnd_);
      break;
    case kScOpen:
      DoVerb("open", "0");
      break;
    case kScCreate:
      DoVerb("create");
      break;
    case kScCheckIn:
      DoVerb("checkin");
      break;
    case kScCheckOut:
      DoVerb("checkout");
      break;
    case kScSelect:
      DoVerb("select");
      break;
    case kScCorvid:
      DoVerb("corvid");
      break;
    case kScClose:
      DoVerb("closing");
      break;
    case kScAdded:
      if (PickFile(false, path))
        DoVerb("add", path);
      break;
    case kScRemoved:
      if (PickFile(false, path))
        DoVerb("remove", path);
      break;
    case kScShutDown:
      DoVerb("shutdown");
      break;
  }
}

bool MainWindow::PickFile(bool project, std::string& path) {
  // The dialog reads this buffer as the initial file name, so it has to start out empty.
  char buf[MAX_PATH * 2] = {};
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = wnd_;
  ofn.lpstrFile = buf;
  ofn.nMaxFile = sizeof buf;
  ofn.lpstrInitialDir = folder_.empty() ? nullptr : folder_.c_str();
  // The filter is a list of label and pattern pairs split by zero characters. It must end with two
  // of them: one is written out, the other is the literal's own terminator.
  ofn.lpstrFilter = project ? "Delphi projects (*.dpr;*.dpk)\0*.dpr;*.dpk\0All files\0*.*\0"
                            : "Delphi units and forms (*.pas;*.dfm)\0*.pas;*.dfm\0All files\0*.*\0";
  ofn.lpstrTitle = project ? "Open Delphi project" : "Project file";
  // OFN_NOCHANGEDIR keeps the process's current folder as it was, which matters because FullPathOf
  // resolves relative paths against it.
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameA(&ofn))
    return false;
  path = buf;
  return true;
}

void MainWindow::Log(const std::string& line) {
  if (!log_)
    return;
  std::string text = line + "\r\n";
  int len = GetWindowTextLengthA(log_);
  // An empty selection at the very end makes the replace below an append. The read-only style
  // blocks typing but not this message.
  SendMessageA(log_, EM_SETSEL, len, len);
  SendMessageA(log_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string MainWindow::LogText() const {
  int n = GetWindowTextLengthA(log_);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  // GetWindowTextA needs room for a terminator, hence n + 1 above; cutting to the copied length
  // drops it again.
  text.resize(static_cast<size_t>(GetWindowTextA(log_, text.data(), n + 1)));
  return text;
}

void MainWindow::RefreshFiles() {
  SendMessageA(files_, LB_RESETCONTENT, 0, 0);
  const ProjectFiles& p = driver_.Host().Project();
  // Each file with what the IDE last read of it, once it was reloaded.
  auto add = [&](const std::string& path) {
    std::string line = path;
    if (const FileView* view = driver_.Views().Find(path))
      line += "  [" + FileViews::Describe(*view) + "]";
    SendMessageA(files_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  };
  for (const std::string& u : p.units)
    add(u);
  for (const std::string& f : p.forms)
    add(f);
  UpdateTitle();
}

void MainWindow::UpdateTitle() {
  const ProjectFiles& p = driver_.Host().Project();
  std::string title = p.projectFile.empty() ? "idehost" : "idehost - " + p.projectFile;
  SetWindowTextA(wnd_, title.c_str());
}

}  // namespace idehost
