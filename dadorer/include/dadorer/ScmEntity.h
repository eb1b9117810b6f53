// The base of every named object of a project: the project itself, its users,
// subprojects and files.
//
// Changes to an entity are written at once, each in its own transaction,
// unless they are grouped: between BeginUpdate and EndUpdate the setters
// change the object in memory only and EndUpdate writes them all in one
// transaction; CancelUpdate abandons them and reloads the stored values.
// Groups nest; the outermost EndUpdate writes.
#pragma once

#include <string>

class ScmEntity {
 public:
  virtual ~ScmEntity();

  virtual std::string EntityName() const = 0;

  virtual void BeginUpdate();
  virtual void EndUpdate();
  virtual void CancelUpdate();

  bool InUpdate() const { return m_nUpdateDepth > 0; }

 protected:
  ScmEntity() = default;
  ScmEntity(const ScmEntity&) = delete;
  ScmEntity& operator=(const ScmEntity&) = delete;

  // Writes the pending changes of a group (one transaction), or reloads the
  // stored state when the group is cancelled.
  virtual void CommitPending() = 0;
  virtual void DiscardPending() = 0;

  int m_nUpdateDepth = 0;
};
