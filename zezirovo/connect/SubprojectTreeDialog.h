// Select Subproject: the open project's subprojects as a tree, the project
// on top. Each item carries its path ("Project!A!C") as its own text; the
// dialog refuses OK on a subproject whose name holds a forward slash.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "framework/Dialog.h"
#include "projectlib/ProjectLibrary.h"

class SubprojectTreeDialog : public fw::Dialog {
 public:
  explicit SubprojectTreeDialog(ScmDadorer* dadorer);
  ~SubprojectTreeDialog() override;

  ScmDadorer* m_pDadorer;
  // The path of the selected item; set before the run to choose the item
  // that starts selected (empty: none, the top item is expanded).
  std::string m_strSelectedPath;

  // Item paths alive in this process (each item owns one until the dialog
  // closes).
  static int LiveItemPaths() { return s_nLivePaths; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnNotify(int id, NMHDR* header, LRESULT& result) override;
  void OnDestroy() override;

 private:
  HWND Tree() const;
  HTREEITEM InsertItem(HTREEITEM parent, HTREEITEM after, const std::string& text,
                       const std::string& path);
  void AddChildren(ScmSubproject* subproject, HTREEITEM item, const std::string& path);
  // Frees every item's path text once and marks the items released.
  void ReleaseItemPaths();
  void ReleaseBelow(HTREEITEM item);
  static std::string* PathOf(HWND tree, HTREEITEM item);
  void ExpandItem(HTREEITEM item);
  // Image and selected image of a folder item (image 0 or 1) become `image`.
  void SetFolderImage(HTREEITEM item, int image);
  void OnExpanding(const NMTREEVIEWA& change);
  void OnSelectionChanged(const NMTREEVIEWA& change);

  HIMAGELIST m_hImages = nullptr;
  HTREEITEM m_hItemToSelect = nullptr;
  bool m_bItemsReleased = false;
  static int s_nLivePaths;
};

// The name of the path segment that holds the path's first "/" (between the
// "!" before it, or the start, and the "!" after it, or the end); empty when
// the path holds no "/".
std::string SlashedSegmentName(const std::string& path);
