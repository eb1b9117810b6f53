// The user sheet: asks for the details of a user who is about to join a
// project and fills a NewUserInfo record. It never calls the project
// library; its callers add the user with the record's values.
#pragma once

#include "connect/NewUserInfo.h"
#include "projectlib/ProjectLibrary.h"
#include "properties/ScmPropertySheet.h"
#include "properties/ScmUserPP.h"

class ScmUserPS : public ScmPropertySheet {
 public:
  // `dadorer`: the project the user joins, or none.
  ScmUserPS(HWND parent, ScmDadorer* dadorer);

  // Shows the sheet for a new user and, on OK, stores the page into
  // `record`. useSecurity: the project uses passwords; newDadorerAdmin: the
  // user becomes the administrator of a new project (else a user joining at
  // log on). Returns IDOK or IDCANCEL; on Cancel the record is unchanged.
  INT_PTR ShowNewUser(NewUserInfo* record, bool useSecurity, bool newDadorerAdmin);

  ScmUserPP m_userPage;
  ScmDadorer* m_pDadorer;
  bool m_bUseSecurity = false;
  bool m_bNewDadorerAdmin = false;
  NewUserInfo* m_pNewUser = nullptr;

 protected:
  void OnInitDialog() override;
};
