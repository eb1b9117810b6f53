// The Commands page: the build and test command lines, each with a Browse
// button, and the two never-shown "subprojects first" flags, which pass
// from the record through the page unchanged.
#pragma once

#include <string>

#include "properties/ScmPropertyPage.h"

class ScmPrjSubprjPS;

class ScmSubPrjCommandPP : public ScmPropertyPage {
 public:
  ScmSubPrjCommandPP();

  void LoadPage() override;
  void StorePage() override;

  static constexpr size_t kMaxCommand = 1024;

  int m_bBuildSubprojectsFirst = 0;
  int m_bTestSubprojectsFirst = 0;
  std::string m_strBuildCommand;
  std::string m_strTestCommand;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(fw::DataExchange& dx) override;
  bool OnCommand(int id, int code, HWND control) override;

 private:
  ScmPrjSubprjPS* SubprjSheet() const;
  void Browse(std::string& command, UINT titleId, int buttonId);
};
