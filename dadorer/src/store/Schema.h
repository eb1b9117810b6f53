// The project file's schema and its upgrade path.
#pragma once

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

}  // namespace dadorer::schema
