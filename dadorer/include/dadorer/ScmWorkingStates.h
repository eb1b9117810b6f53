// Where many working files stand against the project at once, as a status
// of a whole tree asks: whether each is changed, out of date or missing,
// and who holds its lock. A file's object keeps several hundred bytes of
// state (its history, its stat cache, a check-in in flight); a subproject
// whose files have no objects yet is read here into one small row a file,
// the names in one block, and no object is made for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dadorer/ScmTypes.h"

class ScmDadorer;
class ScmFile;
class ScmSubproject;

class ScmWorkingStates {
 public:
  explicit ScmWorkingStates(ScmDadorer* project);
  ~ScmWorkingStates();
  ScmWorkingStates(const ScmWorkingStates&) = delete;
  ScmWorkingStates& operator=(const ScmWorkingStates&) = delete;

  // What is to be looked at, in this order: the live files of a subproject
  // and of its subtree (its own files, then each child's tree), or one file.
  void AddTree(ScmSubproject* subproject);
  void AddFile(ScmFile* file);
  // Reads the lists, looks at every working file (the stat cache of the
  // workspace record answers for unchanged ones, and what was hashed anew
  // is kept there), and asks the changed files' histories whether each
  // equals an older revision: all as ScmFile's IsCheckInCandidate and
  // IsCheckOutCandidate(0) answer. Once.
  void Read();

  std::size_t Size() const;
  std::string WorkingFilePath(std::size_t i) const;
  std::string EntityName(std::size_t i) const;
  ScmSubproject* Subproject(std::size_t i) const;
  int TipRevisionNumber(std::size_t i) const;
  // Empty when the file is not locked; the time unset when not known.
  std::string LockHolderName(std::size_t i) const;
  ScmDateTime LockTime(std::size_t i) const;
  bool WorkingFileExists(std::size_t i) const;
  bool IsCheckInCandidate(std::size_t i) const;
  bool IsCheckOutCandidate(std::size_t i) const;
  // Whether one of the files has its working file at this full path,
  // compared without regard to case as ScmSubproject::FindFile compares
  // (a file in a folder need not make the objects of its list to be told
  // from the project's).
  bool HasWorkingFile(const std::string& fullPath);

 private:
  struct Rows;
  ScmDadorer* m_project;
  std::unique_ptr<Rows> m_rows;
};
