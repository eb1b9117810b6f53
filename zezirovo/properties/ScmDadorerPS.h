// The "Advanced Dadorer Settings" sheet of the New Dadorer dialog: Defaults,
// Commands, Exclude and Description, over the dialog's DadorerSettings. The
// record changes only when the sheet ends with OK.
#pragma once

#include "properties/DadorerSettings.h"
#include "properties/ScmPrjDefaultsPP.h"
#include "properties/ScmPrjDescriptionPP.h"
#include "properties/ScmPrjSubprjPS.h"

class ScmDadorerPS : public ScmPrjSubprjPS {
 public:
  // captionId: the sheet's caption (61632, "Advanced Dadorer Settings").
  ScmDadorerPS(UINT captionId, HWND parent, UINT selectPage = 0);

  // Loads the pages from `settings`, shows the sheet and, on OK, stores the
  // pages back into it. pvcsVault: the project gets the PVCS vault format
  // (the version counts are then not editable). Returns IDOK or IDCANCEL.
  INT_PTR EditSettings(DadorerSettings* settings, bool pvcsVault);

  SubprojectSettings* GetSettings() override { return m_pSettings; }
  DadorerSettings* Settings() const { return m_pSettings; }

  ScmPrjDescriptionPP m_descriptionPage;
  ScmPrjDefaultsPP m_defaultsPage;
  DadorerSettings* m_pSettings = nullptr;
  bool m_bPvcsVault = false;
};
