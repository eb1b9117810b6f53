// A sheet with the Commands and Exclude pages: the settings that a
// subproject carries. The settings record comes from the concrete sheet.
#pragma once

#include <string>

#include "properties/ScmPropertySheet.h"
#include "properties/ScmSubPrjCommandPP.h"
#include "properties/ScmSubPrjExcludePP.h"

struct SubprojectSettings;

class ScmPrjSubprjPS : public ScmPropertySheet {
 public:
  ScmPrjSubprjPS(UINT captionId, HWND parent, UINT selectPage = 0);

  // The record the pages edit; none here.
  virtual SubprojectSettings* GetSettings() { return nullptr; }

  ScmSubPrjCommandPP m_commandPage;
  ScmSubPrjExcludePP m_excludePage;
};
