// Process-wide hooks for tests of the store.
#pragma once

namespace dadorer::testing {

// Project files opened or created from now on use the SQLite VFS of this name
// (registered by the test); nullptr restores the default VFS.
void SetSqliteVfsName(const char* vfsName);
const char* SqliteVfsName();

// Stored revisions up to this many bytes go into the project file, larger
// ones into the vault pack; 0 sends every one to the pack (the layout of
// format 1). A negative value restores the default.
void SetInlinePayloadLimit(long long bytes);
long long InlinePayloadLimit();

// While set, every delta the store makes turns its base into a text one byte
// off the real target (a well-formed delta, so only the check that applies
// it back before the commit can tell).
void SetFaultyDeltaEncoder(bool faulty);

}  // namespace dadorer::testing
