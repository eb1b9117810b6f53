// The project's history as a whole in a project file: change sets, the
// removals they hold, labels of the project and the state of a subtree as of
// a set or a label. The queries and rows only; who may do what stays with
// LocalRepository, inside whose transactions these run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/Repository.h"

namespace dadorer::sql {
class Db;
}

namespace dadorer::history {

// The root subproject's id.
std::int64_t RootId(sql::Db& db);
// The number of a new set made now by `user` with `comment`: its time is
// now, or the newest set's when the clock is behind it.
std::int64_t NewSet(sql::Db& db, const std::string& user, const std::string& comment);
// Whether set `number` exists (a set made inside a change that was undone
// is gone with it).
bool SetExists(sql::Db& db, std::int64_t number);
// Gives set `number` `comment` when it has none yet.
void CommentSet(sql::Db& db, std::int64_t number, const std::string& comment);
// Records the removal of a file whose tip was `tip` in set `number`.
void RecordRemoval(sql::Db& db, std::int64_t fileId, int tip, std::int64_t number);

std::vector<SetRecord> ReadSets(sql::Db& db, std::size_t maxEntries, std::int64_t before);
SetDetail ReadSet(sql::Db& db, std::int64_t number);
std::int64_t SetAsOf(sql::Db& db, std::int64_t time);
std::vector<StateEntry> ReadState(sql::Db& db, std::int64_t number, std::int64_t subprojectId);

// Labels. InsertLabel records the tip of every live file of the subtree now.
bool LabelExists(sql::Db& db, const std::string& name);
LabelRecord InsertLabel(sql::Db& db, const std::string& name, const std::string& comment,
                        std::int64_t subprojectId, const std::string& user);
// False when there is no such label.
bool DeleteLabel(sql::Db& db, const std::string& name, LabelRecord* was);
std::vector<LabelRecord> ReadLabels(sql::Db& db);
std::vector<StateEntry> ReadLabelState(sql::Db& db, const std::string& name);
// Whether a label names revision `number` of the file (the version limits
// keep it).
bool Labelled(sql::Db& db, std::int64_t fileId, int number);

}  // namespace dadorer::history
