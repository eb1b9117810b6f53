// A SQLite VFS wrapping the default one, a wrapper of SQLite's memory
// allocator, and the engine's own pack writes and flushes: the Nth write,
// sync or allocation fails once armed.
#pragma once

#include <string>
#include <vector>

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
// Which of the operations counted since ArmFault (1-based) were a pack's.
std::vector<long> PackOperations();

// The order of the packs' writes and flushes and the project database's
// commits, armed or not. A commit is the rollback journal being emptied
// after the database file was synced with its change counter moved (a
// rollback that wrote pages back syncs the file too, but puts the counter
// back): from then on the transaction lasts, and whatever it records of a
// pack must be on the disk already.
void RecordOrder(bool on);  // on: from an empty record
struct OrderCheck {
  int commits = 0;
  int commitsAfterPackWrites = 0;     // commits with a pack write since the one before
  std::vector<std::string> problems;  // commits made while a pack held unflushed bytes
};
// Checks the record since RecordOrder(true).
OrderCheck CheckOrder();

}  // namespace robust
