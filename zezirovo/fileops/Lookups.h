// Lookups that tie a file of the IDE project, known by its full path, to
// the open Corvid project, and the two text rules the file dialogs share.
#pragma once

#include <string>
#include <unordered_map>

#include "projectlib/ProjectLibrary.h"

class Session;

// The subproject of `dadorer` whose working folder is `folder` (a folder
// without its trailing backslash, as the file dialogs pass it), or none.
// An empty folder, or a failure to reach the project's root, gives none.
ScmSubproject* FindSubprojectForFolder(Session* session, ScmDadorer* dadorer,
                                       const std::string& folder);

// Depth-first search from `subproject` for the one whose working folder
// (short form, lower case) equals `folder` with its trailing backslash.
// Every subproject visited is remembered in the session's folder cache, and
// a folder the cache already holds ends the search at once.
ScmSubproject* SearchSubprojectTree(Session* session, ScmSubproject* subproject,
                                    const std::string& folder);

// Puts `subproject` into the session's folder cache under its working
// folder (short form, lower case), replacing an earlier entry.
void RememberSubprojectFolder(Session* session, ScmSubproject* subproject);

// The key under which a folder stands in the cache: the short form of the
// folder, in lower case. `addBackslash` ends the folder in a backslash first.
std::string SubprojectFolderKey(const std::string& folder, bool addBackslash);

// The project's file for the working file at `path`, or none.
ScmFile* FindDadorerFile(Session* session, const std::string& path);

// The subproject of each folder that a walk over many files asks for, and
// the exclude list that covers it (its own, or the nearest parent's when it
// has none of its own), looked up once per folder: the files of a folder share
// them, and a list of thousands of files has few folders. Lives for one
// walk; the project must not change under it.
class FolderSubprojects {
 public:
  struct Found {
    ScmSubproject* subproject = nullptr;
    std::string excludeList;
    // What FindDadorerFile gives for a file of the folder.
    ScmFile* FileOf(const std::string& path) const {
      return subproject ? subproject->FindFile(path, 0) : nullptr;
    }
  };
  explicit FolderSubprojects(Session* session) : m_session(session) {}
  // What FindSubprojectForFolder gives for the file's folder.
  const Found& ForFile(const std::string& path);

 private:
  Session* m_session;
  std::unordered_map<std::string, Found> m_known;
};

// True when the exclude list names the file: the whole path, its extension
// as a "*.ext" pattern, or the path without its extension appears anywhere in
// the list. Every comparison is exact (case-sensitive), as the workstation
// writes its exclude lists.
bool IsExcluded(const std::string& excludeList, const std::string& path);

// The form of a unit or the unit of a form: a name ending in "pas" (any
// case) gives the same name ending in "dfm" and the other way round; any
// other name gives the empty text. Only the last three characters change.
std::string CompanionFile(const std::string& name);
