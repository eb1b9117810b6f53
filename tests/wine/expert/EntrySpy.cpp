// A ZEZirovo.dll for the expert's tests that stands between the expert and
// the real library: it prints each entry point the expert calls (and whether
// on the thread that loaded it, the IDE's main thread), then every call the
// real library makes back into the expert's host with the host's answer,
// and forwards everything to the real ZEZirovo.dll that CORVID_SPY_TARGET
// names. What the expert passes and what the real library does with it are
// both seen, on the real library's behaviour.
#include <windows.h>

#include <zezirovo/IdeHost.h>

#include <cstdio>
#include <string>

namespace {

HMODULE g_real = nullptr;
DWORD g_loadingThread = 0;
const char* g_inside = nullptr;  // the entry point running now, if any

void Print(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string Quoted(const char* s) {
  return s ? "\"" + std::string(s) + "\"" : std::string("(null)");
}

FARPROC Real(const char* name) {
  if (!g_real) {
    char target[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableA("CORVID_SPY_TARGET", target, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !(g_real = LoadLibraryA(target))) {
      Print(std::string("spy: the real library (CORVID_SPY_TARGET) cannot be loaded"));
      return nullptr;
    }
  }
  return GetProcAddress(g_real, name);
}

void Entered(const char* name) {
  Print(std::string("spy: ") + name +
        (GetCurrentThreadId() == g_loadingThread ? " (main thread)" : " (ANOTHER THREAD)") +
        (g_inside ? std::string(" INSIDE ") + g_inside : std::string()));
}

// Marks the entry point running for the length of its call.
class Inside {
 public:
  explicit Inside(const char* name) : outer_(g_inside) { g_inside = name; }
  ~Inside() { g_inside = outer_; }

 private:
  const char* outer_;
};

// The expert's host as the real library sees it, each call printed.
class SpyHost : public IdeHost {
 public:
  explicit SpyHost(IdeHost* inner) : inner_(inner) {}
  HRESULT __stdcall QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    Print("  host.QueryInterface");
    return E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override {
    Print("  host.AddRef");
    return 2;
  }
  ULONG __stdcall Release() override {
    Print("  host.Release");
    return 1;
  }
  void __stdcall NotifyFileChanged(int reserved, const char* fileName) override {
    Print("  host.NotifyFileChanged(" + std::to_string(reserved) + ", " + Quoted(fileName) + ")");
    inner_->NotifyFileChanged(reserved, fileName);
  }
  HWND __stdcall ParentWindow(int reserved) override {
    HWND w = inner_->ParentWindow(reserved);
    char title[128] = {};
    if (w)
      GetWindowTextA(w, title, sizeof title);
    Print("  host.ParentWindow(" + std::to_string(reserved) + ") -> " +
          (w ? "\"" + std::string(title) + "\"" : std::string("0")));
    return w;
  }
  const char* __stdcall PrimaryFileName(int reserved, int index) override {
    const char* s = inner_->PrimaryFileName(reserved, index);
    Print("  host.PrimaryFileName(" + std::to_string(reserved) + ", " + std::to_string(index) +
          ") -> " + Quoted(s));
    return s;
  }
  const char* __stdcall SecondaryFileName(int reserved, int index) override {
    const char* s = inner_->SecondaryFileName(reserved, index);
    Print("  host.SecondaryFileName(" + std::to_string(reserved) + ", " + std::to_string(index) +
          ") -> " + Quoted(s));
    return s;
  }
  const char* __stdcall DadorerFileName(int reserved) override {
    const char* s = inner_->DadorerFileName(reserved);
    Print("  host.DadorerFileName(" + std::to_string(reserved) + ") -> " + Quoted(s));
    return s;
  }
  int __stdcall PrimaryFileCount(int reserved) override {
    int n = inner_->PrimaryFileCount(reserved);
    Print("  host.PrimaryFileCount(" + std::to_string(reserved) + ") -> " + std::to_string(n));
    return n;
  }
  int __stdcall SecondaryFileCount(int reserved) override {
    int n = inner_->SecondaryFileCount(reserved);
    Print("  host.SecondaryFileCount(" + std::to_string(reserved) + ") -> " + std::to_string(n));
    return n;
  }
  void __stdcall Reserved1() override { Print("  host.Reserved1"); }
  const char* __stdcall EventFileName() override {
    const char* s = inner_->EventFileName();
    Print("  host.EventFileName -> " + Quoted(s));
    return s;
  }

 private:
  IdeHost* inner_;
};

template <typename Fn>
Fn RealAs(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(Real(name)));
}

using HostProc = void(__cdecl*)(IdeHost*);
using HostFunc = int(__cdecl*)(IdeHost*);

void ForwardHost(const char* name, IdeHost* host) {
  Entered(name);
  Inside inside(name);
  SpyHost spy(host);
  if (HostProc f = RealAs<HostProc>(name))
    f(host ? &spy : nullptr);
}

int ForwardHostResult(const char* name, IdeHost* host) {
  Entered(name);
  Inside inside(name);
  SpyHost spy(host);
  int r = 0;
  if (HostFunc f = RealAs<HostFunc>(name))
    r = f(host ? &spy : nullptr);
  Print(std::string("spy: ") + name + " -> " + std::to_string(r));
  return r;
}

void ForwardPlain(const char* name) {
  Entered(name);
  Inside inside(name);
  if (auto f = RealAs<void(__cdecl*)()>(name))
    f();
}

}  // namespace

extern "C" {

#define SPY_HOST(name)                                     \
  __declspec(dllexport) void __cdecl name(IdeHost* host) { \
    ForwardHost(#name, host);                              \
  }
SPY_HOST(CDelCreateDadorer)
SPY_HOST(CDelDadorerOpening)
SPY_HOST(CDelDadorerOpened)
SPY_HOST(CDelDadorerChange)
SPY_HOST(CDelFileOpening)
SPY_HOST(CDelFileOpened)
SPY_HOST(CDelFileClosing)
SPY_HOST(CDelAddToDadorer)
SPY_HOST(CDelRemovedFromDadorer)
SPY_HOST(CDelCheckIn)
SPY_HOST(CDelCorvid)
#undef SPY_HOST

__declspec(dllexport) int __cdecl CDelDadorerClosing(IdeHost* host) {
  return ForwardHostResult("CDelDadorerClosing", host);
}
__declspec(dllexport) int __cdecl CDelCheckOut(IdeHost* host) {
  return ForwardHostResult("CDelCheckOut", host);
}
__declspec(dllexport) void __cdecl CDelOpenDadorer(IdeHost* host, int useBinding) {
  Entered("CDelOpenDadorer");
  Inside inside("CDelOpenDadorer");
  Print("spy: UseBinding " + std::to_string(useBinding));
  SpyHost spy(host);
  if (auto f = RealAs<void(__cdecl*)(IdeHost*, int)>("CDelOpenDadorer"))
    f(host ? &spy : nullptr, useBinding);
}
__declspec(dllexport) void __cdecl CDelCloseDadorer() {
  ForwardPlain("CDelCloseDadorer");
}
__declspec(dllexport) void __cdecl CDelSelectSubproject() {
  ForwardPlain("CDelSelectSubproject");
}
__declspec(dllexport) void __cdecl CDelShutDown() {
  ForwardPlain("CDelShutDown");
}
__declspec(dllexport) int __cdecl CDelTestExistenceOfSession() {
  auto f = RealAs<int(__cdecl*)()>("CDelTestExistenceOfSession");
  return f ? f() : 0;
}
__declspec(dllexport) const char* __cdecl GetFile(int index) {
  auto f = RealAs<const char*(__cdecl*)(int)>("GetFile");
  return f ? f(index) : "";
}
__declspec(dllexport) const char* __cdecl GetFileTest() {
  auto f = RealAs<const char*(__cdecl*)()>("GetFileTest");
  return f ? f() : "";
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH)
    g_loadingThread = GetCurrentThreadId();
  else if (reason == DLL_PROCESS_DETACH)
    Print("spy: unloaded");
  return TRUE;
}
