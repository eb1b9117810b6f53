// A module with resources only; the tests load it to stand for an entry point's caller.
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
