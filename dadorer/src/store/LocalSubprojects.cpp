// The subproject tree and its working folders.
//
// Invariants: one root subproject (no parent); the names of a
// subproject's children are unique, compared case-blind; a working folder is
// a full path without "." or ".." steps and ends in a separator. What decides
// where every member's files are written or which commands they run (a new
// subproject's folder outside its parent's, any change of a folder or of
// where files are worked on, a build or test command) needs an administrator
// when security is on.
#include "store/LocalRepositoryImpl.h"

#include <algorithm>
#include <cctype>

#include "store/History.h"
#include "text/Text.h"

namespace dadorer::local {

using text::FoldKey;

std::vector<SubprojectRecord> LocalRepository::ReadSubprojects(std::int64_t parentId) {
  std::vector<SubprojectRecord> out;
  const char* sql =
      parentId ? "SELECT id, parent_id, name, working_dir, force_default_work_dir, build_command, "
                 "test_command, use_exclude_list, exclude_list FROM subprojects "
                 "WHERE ifnull(parent_id, 0) = ? ORDER BY name_key"
               // The root, through the sibling index as in history::RootId.
               : "SELECT id, parent_id, name, working_dir, force_default_work_dir, build_command, "
                 "test_command, use_exclude_list, exclude_list FROM subprojects "
                 "WHERE ifnull(parent_id, 0) = 0 AND parent_id IS NULL";
  sql::Stmt st(*m_db, sql);
  if (parentId)
    st.Bind(1, parentId);
  while (st.Step())
    out.push_back(SubFrom(st));
  return out;
}

bool LocalRepository::SubprojectPathByWorkingDir(const std::string& key,
                                                 std::vector<std::int64_t>& path) {
  sql::ReadTx rtx(*m_db);
  path.clear();
  sql::Stmt st(*m_db,
               "SELECT id, ifnull(parent_id, 0) FROM subprojects WHERE working_dir_key = ? "
               "ORDER BY id LIMIT 1");
  st.Bind(1, key);
  if (!st.Step())
    return true;
  path.push_back(st.Int(0));
  std::int64_t parent = st.Int(1);
  // Up to the root; a loop in damaged rows leaves the walk to the caller.
  sql::Stmt up(*m_db, "SELECT ifnull(parent_id, 0) FROM subprojects WHERE id = ?");
  while (parent != 0) {
    if (path.size() > 10000)
      return false;
    path.push_back(parent);
    up.Reset();
    up.Bind(1, parent);
    if (!up.Step())
      return false;
    parent = up.Int(0);
  }
  std::reverse(path.begin(), path.end());
  return true;
}

SubprojectRecord LocalRepository::ReadSubproject(std::int64_t id) {
  sql::Stmt st(*m_db,
               "SELECT id, parent_id, name, working_dir, force_default_work_dir, build_command, "
               "test_command, use_exclude_list, exclude_list FROM subprojects WHERE id = ?");
  st.Bind(1, id);
  if (!st.Step())
    Refuse(kScmErrNotFound, "The subproject no longer exists.");
  return SubFrom(st);
}

SubprojectRecord LocalRepository::AddSubproject(const Actor& actor, const SubprojectRecord& in) {
  SubprojectRecord s = in;
  s.name = text::Trim(s.name);
  ValidateSubprojectName(s.name);
  s.workingDir = NormalizeWorkingDir(s.workingDir);
  sql::WriteTx tx(*m_db);
  RequireMember(actor);
  if (!s.buildCommand.empty() || !s.testCommand.empty())
    RequireAdminWithSecurity(actor, "give a subproject a build or test command");
  SubprojectRecord parent = ReadSubproject(s.parentId ? s.parentId : RootId());
  s.parentId = parent.id;
  // Every member's check-out writes there: outside the parent's folder it
  // could be any folder of theirs (their .ssh, their start-up folder).
  if (!IsInside(s.workingDir, parent.workingDir))
    RequireAdminWithSecurity(actor, "give a subproject a working folder outside its parent's");
  {
    // Written as the sibling index is, so that the index answers it (a
    // plain parent_id test would read every subproject).
    sql::Stmt st(*m_db,
                 "SELECT 1 FROM subprojects WHERE ifnull(parent_id, 0) = ? AND name_key = ?");
    st.Bind(1, parent.id).Bind(2, FoldKey(s.name));
    if (st.Step())
      Refuse(kScmErrDuplicate, "Subproject \"" + parent.name +
                                   "\" already has a subproject named \"" + s.name + "\".");
  }
  sql::Stmt(*m_db,
            "INSERT INTO subprojects(parent_id, name, name_key, working_dir, working_dir_key, "
            "force_default_work_dir, build_command, test_command, use_exclude_list, exclude_list) "
            "VALUES(?,?,?,?,?,?,?,?,?,?)")
      .Bind(1, s.parentId)
      .Bind(2, s.name)
      .Bind(3, FoldKey(s.name))
      .Bind(4, s.workingDir)
      .Bind(5, FoldKey(s.workingDir))
      .Bind(6, s.forceDefaultWorkDir)
      .Bind(7, s.buildCommand)
      .Bind(8, s.testCommand)
      .Bind(9, s.useExcludeList)
      .Bind(10, s.excludeList)
      .Run();
  s.id = m_db->LastInsertId();
  Audit(actor, "add subproject", s.name, s.workingDir);
  Touch(Change::Subproject, s.id);
  Touch(Change::Subproject, s.parentId);
  tx.Commit();
  return s;
}

void LocalRepository::WriteSubproject(const Actor& actor, const SubprojectRecord& in) {
  SubprojectRecord s = in;
  s.workingDir = NormalizeWorkingDir(s.workingDir);
  sql::WriteTx tx(*m_db);
  RequireMember(actor);
  SubprojectRecord old = ReadSubproject(s.id);
  // Every member works in these folders and runs these commands.
  if (FoldKey(old.workingDir) != FoldKey(s.workingDir))
    RequireAdminWithSecurity(actor, "change a subproject's working folder");
  if (old.forceDefaultWorkDir != s.forceDefaultWorkDir)
    RequireAdminWithSecurity(actor, "change where a subproject's files are worked on");
  if (old.buildCommand != s.buildCommand || old.testCommand != s.testCommand)
    RequireAdminWithSecurity(actor, "change a subproject's build or test command");
  s.name = text::Trim(s.name);
  if (s.name != old.name) {
    ValidateSubprojectName(s.name);
    if (old.parentId) {
      sql::Stmt st(*m_db,
                   "SELECT 1 FROM subprojects WHERE ifnull(parent_id, 0) = ? AND name_key = ? "
                   "AND id <> ?");
      st.Bind(1, old.parentId).Bind(2, FoldKey(s.name)).Bind(3, s.id);
      if (st.Step())
        Refuse(kScmErrDuplicate, "A sibling subproject is already named \"" + s.name + "\".");
    }
  }
  sql::Stmt(*m_db,
            "UPDATE subprojects SET name=?, name_key=?, working_dir=?, working_dir_key=?, "
            "force_default_work_dir=?, build_command=?, test_command=?, use_exclude_list=?, "
            "exclude_list=? WHERE id=?")
      .Bind(1, s.name)
      .Bind(2, FoldKey(s.name))
      .Bind(3, s.workingDir)
      .Bind(4, FoldKey(s.workingDir))
      .Bind(5, s.forceDefaultWorkDir)
      .Bind(6, s.buildCommand)
      .Bind(7, s.testCommand)
      .Bind(8, s.useExcludeList)
      .Bind(9, s.excludeList)
      .Bind(10, s.id)
      .Run();
  Audit(actor, "change subproject", s.name, "");
  Touch(Change::Subproject, s.id);
  tx.Commit();
}

SubprojectRecord LocalRepository::SubFrom(sql::Stmt& st) {
  SubprojectRecord s;
  s.id = st.Int(0);
  s.parentId = st.IsNull(1) ? 0 : st.Int(1);
  s.name = st.Text(2);
  s.workingDir = st.Text(3);
  s.forceDefaultWorkDir = st.Int(4) != 0;
  s.buildCommand = st.Text(5);
  s.testCommand = st.Text(6);
  s.useExcludeList = st.Int(7) != 0;
  s.excludeList = st.Text(8);
  return s;
}

std::int64_t LocalRepository::RootId() {
  return history::RootId(*m_db);
}

// Whether a folder has a "." or ".." step (either separator: a server
// project holds Windows paths whatever system the server runs on).
bool LocalRepository::HasDotStep(const std::string& folder) {
  std::size_t pos = 0;
  while (pos <= folder.size()) {
    std::size_t end = folder.find_first_of("\\/", pos);
    if (end == std::string::npos)
      end = folder.size();
    std::string step = folder.substr(pos, end - pos);
    if (step == "." || step == "..")
      return true;
    pos = end + 1;
  }
  return false;
}

void LocalRepository::ValidateSubprojectName(const std::string& name) {
  if (name.empty())
    Refuse(kScmErrInvalidArgument, "A subproject name is required.");
  if (name.find('!') != std::string::npos)
    Refuse(kScmErrInvalidArgument, "A subproject name cannot contain \"!\".");
  for (unsigned char c : name)
    if (c < 0x20)
      Refuse(kScmErrInvalidArgument, "A subproject name cannot hold control characters.");
}

std::string LocalRepository::NormalizeWorkingDir(const std::string& dir) {
  std::string d = text::Trim(dir);
  if (!text::IsAbsolutePath(d))
    Refuse(kScmErrInvalidArgument, "The working folder \"" + d + "\" must be a full path.");
  // A ".." step makes a folder that reads as inside another lie outside it.
  if (HasDotStep(d))
    Refuse(kScmErrInvalidArgument,
           "The working folder \"" + d + "\" holds a \".\" or \"..\" step.");
  return text::WithTrailingSeparator(d);
}

// Whether working folder `folder` is `outer` or lies inside it (both full
// paths without dot steps; compared as the system compares paths).
bool LocalRepository::IsInside(const std::string& folder, const std::string& outer) {
  const std::string key = ContainmentKey(outer);
  return ContainmentKey(folder).compare(0, key.size(), key) == 0;
}

// A folder as IsInside compares it. A Windows path (as clients on Windows
// give them, also in the "/C:\Work/" form a server on another system keeps
// them in) has both separators; other paths only their system's.
std::string LocalRepository::ContainmentKey(const std::string& folder) {
  std::string key = FoldKey(text::WithTrailingSeparator(folder));
  std::string_view p = key;
  if (!p.empty() && p.front() == '/')
    p.remove_prefix(1);
  const bool windows =
      (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') ||
      (p.size() >= 2 && p[0] == '\\' && p[1] == '\\');
  if (windows)
    std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

}  // namespace dadorer::local
