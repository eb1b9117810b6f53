// A SQLite VFS wrapping the default one, and a wrapper of SQLite's memory
// allocator, that fail the Nth write, sync or allocation once armed.
#pragma once

namespace robust {

enum class Fault { Write, Sync, Alloc };

// Registers the VFS (as kFaultVfsName) and the allocator wrapper. Call once,
// before SQLite is first used in the process.
void InstallFaultInjection();
inline constexpr const char* kFaultVfsName = "robust-fault";

// From now on, count operations of `kind` and fail the `nth` (1-based): only
// that one, or with `persistent` that one and every later one, as a full or
// vanished disk would. nth 0 counts without failing.
void ArmFault(Fault kind, long nth, bool persistent);
void DisarmFault();
// Operations of the armed kind counted since ArmFault, and whether one failed.
long FaultCount();
bool FaultFired();

}  // namespace robust
