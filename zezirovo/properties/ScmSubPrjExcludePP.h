// The Exclude page: whether the exclude list is used, and the list as the
// user typed it.
#pragma once

#include <string>

#include "properties/ScmPropertyPage.h"

class ScmPrjSubprjPS;

class ScmSubPrjExcludePP : public ScmPropertyPage {
 public:
  ScmSubPrjExcludePP();

  void LoadPage() override;
  void StorePage() override;

  static constexpr size_t kMaxExcludeList = 2048;

  int m_bUseExcludeList = 0;
  std::string m_strExcludeList;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(fw::DataExchange& dx) override;
  bool OnCommand(int id, int code, HWND control) override;

 private:
  ScmPrjSubprjPS* SubprjSheet() const;
  void EnableList(bool enable);
};
