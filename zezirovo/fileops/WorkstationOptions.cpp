/*
 * Loads three check box defaults from the current user's registry. ReadWorkstationOptions goes
 * down one key level at a time, has ReadFlag read the values from the innermost key, and closes
 * what it opened; a global keeps its earlier value when its read fails.
 */
#include "fileops/WorkstationOptions.h"

#include <windows.h>

#include <cstring>

bool UnlockReadOnlyDefault = false;
bool KeepLockedDefault = false;
bool LockOnCheckOutDefault = true;

namespace {

// The value's first four bytes as a number; false (flag untouched) when the
// value is missing or does not fit in four bytes.
void ReadFlag(HKEY key, const char* name, bool& flag) {
  // Zero-filled so that a value shorter than four bytes reads as a small number: the single byte
  // 01 gives 1, hence true.
  unsigned char buffer[4] = {0, 0, 0, 0};
  DWORD size = sizeof buffer;
  if (RegQueryValueExA(key, name, nullptr, nullptr, buffer, &size) != ERROR_SUCCESS)
    return;
  DWORD value = 0;
  std::memcpy(&value, buffer, sizeof value);
  flag = value != 0;
}

}  // namespace

void ReadWorkstationOptions() {
  static const char* const kLevels[] = {"SOFTWARE", "Tallowin", "Corvid Workstation 2.1",
                                        "Workstation Defualt Options"};
  HKEY opened[4] = {};
  int depth = 0;
  HKEY parent = HKEY_CURRENT_USER;
  for (const char* level : kLevels) {
    if (RegOpenKeyExA(parent, level, 0, KEY_READ, &opened[depth]) != ERROR_SUCCESS)
      break;
    parent = opened[depth++];
  }
  if (depth == 4) {
    ReadFlag(opened[3], "Unlock Working Files Readonly", UnlockReadOnlyDefault);
    ReadFlag(opened[3], "Keep Files Locked On Check In", KeepLockedDefault);
    ReadFlag(opened[3], "Lock Files On Check Out", LockOnCheckOutDefault);
  }
  while (depth > 0)
    RegCloseKey(opened[--depth]);
}
