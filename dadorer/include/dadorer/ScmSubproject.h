// A subproject: a node of the project's tree with a working folder, its
// files and its child subprojects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dadorer/ScmEntity.h"
#include "dadorer/ScmTypes.h"

class ScmDadorer;
class ScmFile;
class ScmNotify;
class ScmUser;

namespace dadorer::api {
struct SubprojectState;
struct ProjectState;
}  // namespace dadorer::api

class ScmSubproject : public ScmEntity {
 public:
  ~ScmSubproject() override;

  std::string EntityName() const override;

  ScmDadorer* Dadorer() const { return m_pDadorer; }
  // The parent subproject; none for the root.
  ScmSubproject* Parent() const { return m_pParent; }
  std::int64_t Id() const;

  // The working folder: an absolute path ending in a path separator.
  std::string WorkingDir() const;
  void SetWorkingDir(ScmNotify* notify, ScmUser* actingUser, const std::string& workingDir);

  // The subproject's own exclude list and whether it is in use ("Use
  // exclude list"); a list kept while not in use excludes nothing.
  std::string ExcludeList() const;
  bool UseExcludeList() const;
  // The exclude list that covers this subproject's folder: its own list when
  // it uses one; otherwise the list its parent applies, and so on up to the
  // root. So a list covers its subproject's folder and every subproject
  // below it that has no list of its own; a subproject that uses a list of
  // its own (even an empty one) follows that list instead, and so does its
  // subtree. Empty when no subproject on the way up uses a list.
  std::string AppliedExcludeList() const;
  void SetUseExcludeList(ScmNotify* notify, ScmUser* actingUser, int use);
  void SetUseExcludeList(int use);
  void SetExcludeList(ScmNotify* notify, ScmUser* actingUser, const std::string& excludeList);
  void SetExcludeList(const std::string& excludeList);
  // Whether the exclude list that covers this subproject's folder
  // (AppliedExcludeList) names the file at this full path.
  bool Excludes(const std::string& fullPath) const;
  // The exclude list's rule, on its text alone: the list names a file when
  // it holds the file's full path, "*" and the file's extension, or the
  // full path without the extension.
  static bool ListNames(const std::string& excludeList, const std::string& fullPath);

  virtual int ForceDefaultWorkDir();
  virtual void SetForceDefaultWorkDir(ScmNotify* notify, ScmUser* actingUser, int force);
  virtual void SetForceDefaultWorkDir(int force);

  std::string BuildCommand() const;
  std::string TestCommand() const;
  virtual void SetBuildCommand(ScmNotify* notify, ScmUser* actingUser, const std::string& command);
  virtual void SetBuildCommand(const std::string& command);
  virtual void SetTestCommand(ScmNotify* notify, ScmUser* actingUser, const std::string& command);
  virtual void SetTestCommand(const std::string& command);

  // The file whose working file has this full path (compared without regard
  // to case), or none. searchChildren: non-zero also looks in the subtree.
  virtual ScmFile* FindFile(const std::string& fullPath, int searchChildren);
  // The file of this subproject with this name, or none.
  ScmFile* FindFileByName(const std::string& name);
  // The child with this name (without regard to case), or none.
  // recursive: non-zero also looks in the subtree.
  virtual ScmSubproject* FindChild(const std::string& name, int recursive);

  // The children one after the other: FirstChildSubproject starts the walk,
  // each NextChildSubproject hands out the child after the last one; none at
  // the end.
  virtual ScmSubproject* FirstChildSubproject();
  virtual ScmSubproject* NextChildSubproject();
  std::vector<ScmSubproject*> Children();

  // The files of this subproject (not of its children), in name order.
  std::vector<ScmFile*> Files();
  // The newest revision of each of its files, in no set order, read
  // together (one request of a server): each file's last check-in, for a
  // list of many files, without a read of each file's history.
  std::vector<std::pair<ScmFile*, ScmRevisionInfo>> TipRevisions();

 protected:
  void CommitPending() override;
  void DiscardPending() override;

 private:
  friend class ScmDadorer;
  friend class ScmFile;
  friend struct dadorer::api::SubprojectState;
  friend struct dadorer::api::ProjectState;
  ScmSubproject(ScmDadorer* dadorer, ScmSubproject* parent,
                std::unique_ptr<dadorer::api::SubprojectState> state);

  ScmDadorer* m_pDadorer;
  ScmSubproject* m_pParent;
  std::unique_ptr<dadorer::api::SubprojectState> m_state;
};
