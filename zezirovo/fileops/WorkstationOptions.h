// The workstation's options that start the check boxes of the file dialogs.
// The workstation writes them; the library only reads them, each time a Check
// In Files or Check Out Files dialog starts. What the user changes in a dialog
// is never written back.
#pragma once

// "Mark unlocked files Read-only" in both dialogs. False at load.
extern bool UnlockReadOnlyDefault;
// "Keep file(s) locked" of Check In Files. False at load.
extern bool KeepLockedDefault;
// "Lock file(s) on check out" of Check Out Files. True at load.
extern bool LockOnCheckOutDefault;

// Reads the three values under HKEY_CURRENT_USER\SOFTWARE\Tallowin\Corvid
// Workstation 2.1\Workstation Defualt Options (the workstation spells the key
// that way). Each value is taken as a four-byte number, whatever its registry
// type; non-zero is true. A missing key, a missing value or a value longer
// than four bytes leaves the flag as it was.
void ReadWorkstationOptions();
