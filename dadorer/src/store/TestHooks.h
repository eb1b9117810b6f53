// Process-wide hooks for tests of the store.
#pragma once

namespace dadorer::testing {

// Project files opened or created from now on use the SQLite VFS of this name
// (registered by the test); nullptr restores the default VFS.
void SetSqliteVfsName(const char* vfsName);
const char* SqliteVfsName();

}  // namespace dadorer::testing
