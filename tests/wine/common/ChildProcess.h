// A program that a Windows test starts, kept in a job of its own so that
// the test can wait for everything the program started to end as well.
//
// Under Wine a console program started without a console of its parent's
// (CREATE_NO_WINDOW) gets a console host, conhost.exe, of its own. The host
// inherits the program's handles, its standard output and error among them,
// and ends only after the program has: for some tens of milliseconds on an
// idle machine, for longer on a busy one, it still holds the log file the
// test gave the program. A test that removes its folder as soon as the
// program's own process has ended then meets a sharing violation. The host
// is in the program's job, so the end of the last process of the job is the
// moment nothing the program started holds the test's files any more.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

namespace winetest {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Close(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `commandLine` with the given standard handles (inheritable
  // ones, or null for the system's choice), creation flags and current folder (null: this
  // process's). False, with the system's error code in LastError(), when
  // it does not start.
  bool Start(const std::wstring& commandLine, HANDLE out, HANDLE err, DWORD flags,
             const wchar_t* folder = nullptr, HANDLE in = GetStdHandle(STD_INPUT_HANDLE)) {
    Close();
    job_ = CreateJobObjectW(nullptr, nullptr);
    port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (!job_ || !port_)
      return Failed();
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{job_, port_};
    SetInformationJobObject(job_, JobObjectAssociateCompletionPortInformation, &association,
                            sizeof association);
    // Should this process itself end first, what it started ends with it.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (out || err) {
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = in;
      si.hStdOutput = out;
      si.hStdError = err;
    }
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    // Suspended until it is in the job, so that nothing it starts escapes.
    // Handles are inherited only to pass the standard ones: any other
    // inheritable handle of the test's would be one more holder of its file.
    BOOL inherit = (out || err) ? TRUE : FALSE;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, flags | CREATE_SUSPENDED,
                        nullptr, folder, &si, &pi_))
      return Failed();
    if (!AssignProcessToJobObject(job_, pi_.hProcess)) {
      error_ = GetLastError();
      TerminateProcess(pi_.hProcess, 1);
      WaitForSingleObject(pi_.hProcess, INFINITE);
      Close();
      return false;
    }
    ResumeThread(pi_.hThread);
    return true;
  }
  bool Start(const std::string& commandLine, HANDLE out, HANDLE err, DWORD flags,
             const char* folder = nullptr) {
    std::wstring wideFolder = folder ? Wide(folder) : std::wstring();
    return Start(Wide(commandLine), out, err, flags, folder ? wideFolder.c_str() : nullptr);
  }

  // Waits up to `ms` for the program itself to end; true when it has.
  bool WaitForExit(DWORD ms) const {
    return pi_.hProcess && WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0;
  }

  // Waits up to `ms` for every process of the job to end (the program,
  // its console host, whatever it started): after that nothing of the
  // program holds a file. Empty when all have ended, else the names and
  // ids of those still running.
  std::string WaitForAllEnded(DWORD ms) const {
    if (!job_)
      return std::string();
    DWORD start = GetTickCount();
    for (;;) {
      JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
      if (!QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &info, sizeof info,
                                     nullptr) ||
          info.ActiveProcesses == 0)
        return std::string();
      DWORD spent = GetTickCount() - start;
      if (spent >= ms)
        return StillRunning();
      // The job's message that its last process has ended, or any other
      // of its messages, after which the count is read again.
      DWORD message = 0;
      ULONG_PTR key = 0;
      LPOVERLAPPED overlapped = nullptr;
      GetQueuedCompletionStatus(port_, &message, &key, &overlapped, ms - spent);
    }
  }

  // The end of a run: waits up to `ms` (a bound on a hang) for the program
  // to end, ends it with ERROR_TIMEOUT as its exit code when it has not,
  // then waits up to a minute for everything it started to be gone; as
  // WaitForAllEnded.
  std::string Finish(DWORD ms) {
    if (!WaitForExit(ms))
      return Terminate(ERROR_TIMEOUT, 60000);
    return WaitForAllEnded(60000);
  }

  // Ends the program and everything it started, as a crash would, and
  // waits up to `ms` for all of them to be gone; as WaitForAllEnded.
  std::string Terminate(UINT code, DWORD ms) {
    if (!job_)
      return std::string();
    TerminateJobObject(job_, code);
    return WaitForAllEnded(ms);
  }

  // The program's exit code (STILL_ACTIVE while it runs).
  DWORD ExitCode() const {
    DWORD code = STILL_ACTIVE;
    if (!pi_.hProcess || !GetExitCodeProcess(pi_.hProcess, &code))
      return STILL_ACTIVE;
    return code;
  }
  HANDLE Process() const { return pi_.hProcess; }
  DWORD Id() const { return pi_.dwProcessId; }
  DWORD LastError() const { return error_; }

 private:
  static std::wstring Wide(const std::string& text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
  }

  bool Failed() {
    error_ = GetLastError();
    Close();
    return false;
  }

  // "name (id)" of each process of the job still running.
  std::string StillRunning() const {
    std::vector<char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + 64 * sizeof(ULONG_PTR));
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    list->NumberOfAssignedProcesses = 64;
    if (!QueryInformationJobObject(job_, JobObjectBasicProcessIdList, list,
                                   static_cast<DWORD>(buffer.size()), nullptr))
      return "processes of the job (their list cannot be read)";
    std::string names;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
      DWORD id = static_cast<DWORD>(list->ProcessIdList[i]);
      std::string name = "a process";
      PROCESSENTRY32W entry{};
      entry.dwSize = sizeof entry;
      if (snapshot != INVALID_HANDLE_VALUE && Process32FirstW(snapshot, &entry)) {
        do {
          if (entry.th32ProcessID == id) {
            char narrow[MAX_PATH] = {};
            WideCharToMultiByte(CP_ACP, 0, entry.szExeFile, -1, narrow, sizeof narrow, nullptr,
                                nullptr);
            name = narrow;
            break;
          }
        } while (Process32NextW(snapshot, &entry));
      }
      names += (names.empty() ? "" : ", ") + name + " (" + std::to_string(id) + ")";
    }
    if (snapshot != INVALID_HANDLE_VALUE)
      CloseHandle(snapshot);
    return names.empty() ? std::string("processes of the job") : names;
  }

  void Close() {
    // A program still running when the test is done with it (a server, or
    // one that hung) ends here, and is gone before its files are removed.
    if (job_)
      Terminate(1, 30000);
    if (pi_.hProcess)
      CloseHandle(pi_.hProcess);
    if (pi_.hThread)
      CloseHandle(pi_.hThread);
    pi_ = {};
    if (port_)
      CloseHandle(port_);
    port_ = nullptr;
    if (job_)
      CloseHandle(job_);
    job_ = nullptr;
  }

  PROCESS_INFORMATION pi_{};
  HANDLE job_ = nullptr;
  HANDLE port_ = nullptr;
  DWORD error_ = 0;
};

}  // namespace winetest
