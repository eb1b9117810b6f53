// The Description page of the project sheet: the description of the project
// being created.
#pragma once

#include "properties/ScmDescriptionPP.h"

class ScmDadorerPS;

class ScmPrjDescriptionPP : public ScmDescriptionPP {
 public:
  ScmPrjDescriptionPP();

  void LoadPage() override;
  void StorePage() override;

 private:
  ScmDadorerPS* DadorerSheet() const;
};
