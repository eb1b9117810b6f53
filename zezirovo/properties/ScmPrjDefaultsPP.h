// The Defaults page: how many delta and omega versions a file keeps, and
// the project's mail, time-stamp, keyword and compression choices.
#pragma once

#include <cstdint>

#include "properties/ScmPropertyPage.h"

class ScmDadorerPS;

class ScmPrjDefaultsPP : public ScmPropertyPage {
 public:
  ScmPrjDefaultsPP();

  void LoadPage() override;
  void StorePage() override;

  // A count of this value means no limit, as 0 does.
  static constexpr uint32_t kMaxVersions = 32767;

  uint32_t m_nMaxASCIIDepth = 0;
  uint32_t m_nMaxBinaryDepth = 0;
  int m_nDeltaChoice = 0;  // 0 Maximum, 1 Limited
  int m_nOmegaChoice = 0;
  int m_bWorkingFileTimeStampAtCheckOut = 0;
  int m_bUseMail = 0;
  int m_bUseKeywordExpansion = 0;
  int m_bUseCompression = 0;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(fw::DataExchange& dx) override;
  bool OnCommand(int id, int code, HWND control) override;

 private:
  ScmDadorerPS* DadorerSheet() const;
};
