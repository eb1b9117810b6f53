/*
 * Moves one string between the page and the settings record that the sheet points to: LoadPage
 * copies it in, StorePage copies it back, and both do nothing without a sheet or a record.
 */
#include "properties/ScmPrjDescriptionPP.h"

#include "properties/ScmDadorerPS.h"
#include "res/properties_res.h"

ScmPrjDescriptionPP::ScmPrjDescriptionPP() : ScmDescriptionPP(IDD_PRJ_DESCRIPTION_PAGE) {}

ScmDadorerPS* ScmPrjDescriptionPP::DadorerSheet() const {
  return static_cast<ScmDadorerPS*>(GetSheet());
}

void ScmPrjDescriptionPP::LoadPage() {
  if (ScmDadorerPS* sheet = DadorerSheet(); sheet && sheet->m_pSettings)
    m_strDescription = sheet->m_pSettings->m_strDescription;
}

void ScmPrjDescriptionPP::StorePage() {
  if (ScmDadorerPS* sheet = DadorerSheet(); sheet && sheet->m_pSettings)
    sheet->m_pSettings->m_strDescription = m_strDescription;
}
