// The project file's schema and its upgrade path.
#pragma once

#include <string>

namespace dadorer::sql {
class Db;
}

namespace dadorer::schema {

// The marker that makes a SQLite file a Corvid project.
constexpr const char* kMagic = "corvid-project";

// Creates the tables of the current version in an empty database (inside the
// caller's transaction) and sets user_version.
void Create(sql::Db& db);
// Brings an older project up to the current version (inside the caller's
// transaction). `from` is its user_version.
void Upgrade(sql::Db& db, int from);
// The project's identity (meta key 'identity'); drawn and stored when it has
// none and `make` (inside the caller's write transaction), else empty.
std::string Identity(sql::Db& db, bool make);
// Gives the changes table its stamp column if it has none yet (in a
// transaction of its own). False when the column is missing and could not
// be added.
bool EnsureChangeStamps(sql::Db& db);
// Gives the subproject table its index of working folders if it has none
// yet (in a transaction of its own; left for a later open when the project
// cannot be written now).
void EnsureWorkingDirIndex(sql::Db& db);

}  // namespace dadorer::schema
