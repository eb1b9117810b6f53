// Eyes and hands for windows of another process (the workstation the IDE
// started): the dialog driver sees only its own thread's windows. Texts of
// list views and status bars travel through a buffer in the other process,
// since such messages carry pointers that the system does not copy across;
// window texts and commands go as they are. Every wait is bounded.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace wstest {

class OtherProcess {
 public:
  OtherProcess() = default;
  ~OtherProcess() {
    if (m_process)
      CloseHandle(m_process);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  // The visible top-level window of another process whose caption begins
  // with `prefix` (and, once a process is known, belongs to it), waited for
  // up to `ms`; the process is kept from then on.
  HWND WaitForWindow(const std::string& prefix, DWORD ms = 30000) {
    HWND found = nullptr;
    Poll(
        [&] {
          found = FindWindowOf(prefix);
          return found != nullptr;
        },
        ms);
    if (found && !m_process) {
      GetWindowThreadProcessId(found, &m_pid);
      m_process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE |
                                  PROCESS_QUERY_INFORMATION | SYNCHRONIZE,
                              FALSE, m_pid);
    }
    return found;
  }

  // Waits up to `ms` until `done` holds; whether it did.
  static bool Poll(const std::function<bool()>& done, DWORD ms) {
    DWORD until = GetTickCount() + ms;
    for (;;) {
      if (done())
        return true;
      if (GetTickCount() > until)
        return false;
      Sleep(100);
    }
  }

  // The texts of a list view's rows, `columns` of each.
  std::vector<std::vector<std::string>> ListRows(HWND list, int columns) {
    std::vector<std::vector<std::string>> rows;
    int n = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      std::vector<std::string> row;
      for (int c = 0; c < columns; ++c)
        row.push_back(ItemText(list, i, c));
      rows.push_back(row);
    }
    return rows;
  }

  // Selects exactly the rows given (the list's owner is told of each change,
  // as a click would tell it) and gives the first one the focus.
  void SelectRows(HWND list, const std::vector<int>& rows) {
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = 0;
    Remote(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), item);
    bool first = true;
    for (int row : rows) {
      item.state = LVIS_SELECTED | (first ? LVIS_FOCUSED : 0);
      item.stateMask = LVIS_SELECTED | (first ? LVIS_FOCUSED : 0);
      Remote(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), item);
      first = false;
    }
  }

  // The text of a status bar's first part.
  std::string StatusText(HWND status) {
    char text[1024] = {};
    void* remote = Alloc(sizeof text);
    if (!remote)
      return std::string();
    SendMessageA(status, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(remote));
    ReadProcessMemory(m_process, remote, text, sizeof text - 1, nullptr);
    Free(remote);
    return text;
  }

  // Whether the process ended within `ms`.
  bool WaitForExit(DWORD ms) {
    return !m_process || WaitForSingleObject(m_process, ms) == WAIT_OBJECT_0;
  }
  void Kill() {
    if (m_process)
      TerminateProcess(m_process, 1);
  }

  static std::string Text(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
  }

 private:
  struct Search {
    const std::string* prefix;
    DWORD pid;
    HWND found = nullptr;
  };
  static BOOL CALLBACK Visit(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId() || (s->pid && pid != s->pid) || !IsWindowVisible(hwnd))
      return TRUE;
    if (Text(hwnd).rfind(*s->prefix, 0) != 0)
      return TRUE;
    s->found = hwnd;
    return FALSE;
  }
  HWND FindWindowOf(const std::string& prefix) const {
    Search search{&prefix, m_pid};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  void* Alloc(size_t size) {
    return m_process ? VirtualAllocEx(m_process, nullptr, size, MEM_COMMIT, PAGE_READWRITE)
                     : nullptr;
  }
  void Free(void* remote) { VirtualFreeEx(m_process, remote, 0, MEM_RELEASE); }

  // Sends `message` with a copy of `item` in the other process.
  void Remote(HWND window, UINT message, WPARAM wParam, const LVITEMA& item) {
    void* remote = Alloc(sizeof item);
    if (!remote)
      return;
    WriteProcessMemory(m_process, remote, &item, sizeof item, nullptr);
    SendMessageA(window, message, wParam, reinterpret_cast<LPARAM>(remote));
    Free(remote);
  }

  std::string ItemText(HWND list, int row, int column) {
    // The item and its text buffer, side by side in one block.
    const size_t textSize = 1024;
    char* remote = static_cast<char*>(Alloc(sizeof(LVITEMA) + textSize));
    if (!remote)
      return std::string();
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = remote + sizeof(LVITEMA);
    item.cchTextMax = static_cast<int>(textSize);
    WriteProcessMemory(m_process, remote, &item, sizeof item, nullptr);
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(remote));
    std::vector<char> text(textSize + 1, '\0');
    ReadProcessMemory(m_process, remote + sizeof(LVITEMA), text.data(), textSize, nullptr);
    Free(remote);
    return text.data();
  }

  DWORD m_pid = 0;
  HANDLE m_process = nullptr;
};

}  // namespace wstest
