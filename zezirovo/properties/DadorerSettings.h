// The advanced settings of a project that is about to be created: edited by
// the Advanced Dadorer Settings sheet, read when the project is made.
#pragma once

#include <cstdint>
#include <string>

// The settings that belong to a subproject (the root subproject of a new
// project): its commands and its exclude list, and the project description.
struct SubprojectSettings {
  int m_bBuildSubprojectsFirst = 0;
  int m_bTestSubprojectsFirst = 0;
  std::string m_strBuildCommand;
  std::string m_strTestCommand;
  std::string m_strDescription;
  int m_bUseExcludeList = 0;
  std::string m_strExcludeList;
};

struct DadorerSettings : SubprojectSettings {
  // Version counts kept per file; 0 means no limit.
  uint32_t m_nMaxASCIIDepth = 0;
  uint32_t m_nMaxBinaryDepth = 10;
  int m_bUseMail = 0;
  int m_bWorkingFileTimeStampAtCheckOut = 0;
  int m_bUseCompression = 1;
  int m_bUseKeywordExpansion = 0;
};
