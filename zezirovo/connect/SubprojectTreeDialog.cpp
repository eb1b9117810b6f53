/*
 * Shows a project's subprojects as a tree and lets the user pick one. OnInitDialog walks the
 * subprojects recursively, and each tree item gets a heap string with its full path, names joined
 * by '!'. Selection changes copy that string into m_strSelectedPath, which is the dialog's answer.
 * OK refuses a path that contains '/'. The heap strings belong to this class, not to the tree
 * control, and are freed once, while the tree still exists.
 */
#include "connect/SubprojectTreeDialog.h"

#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "res/opening_res.h"

// Counts the path strings currently attached to tree items: raised after a successful insert and
// lowered when a string is freed.
int SubprojectTreeDialog::s_nLivePaths = 0;

namespace {

// The values are positions in the image list, so they must follow the order in which OnInitDialog
// adds the bitmaps.
enum TreeImage { kClosedFolder = 0, kOpenFolder = 1, kFile = 2 };

// Pixels of this colour in the bitmaps become transparent.
constexpr COLORREF kMaskColour = RGB(128, 0, 128);

}  // namespace

// Returns the first '!'-separated part that contains a slash, or an empty string when there is
// none. In "Proj!a/b!c" the slash is at 6, the separators around it are at 4 and 8, and the result
// is the three characters from 5, "a/b".
std::string SlashedSegmentName(const std::string& path) {
  size_t slash = path.find('/');
  if (slash == std::string::npos)
    return std::string();
  size_t before = path.rfind('!', slash);
  size_t start = before == std::string::npos ? 0 : before + 1;
  size_t after = path.find('!', slash);
  return path.substr(start, after == std::string::npos ? std::string::npos : after - start);
}

// Only the pointer is kept, so the project must be non-null and stay alive while the dialog fills
// its tree.
SubprojectTreeDialog::SubprojectTreeDialog(ScmDadorer* dadorer)
    : fw::Dialog(IDD_SUBPROJECT_TREE), m_pDadorer(dadorer) {}

HWND SubprojectTreeDialog::Tree() const {
  return GetItem(IDC_SUBPROJECT_TREE);
}

SubprojectTreeDialog::~SubprojectTreeDialog() {
  // The tree never frees an image list it was given.
  if (m_hImages)
    ImageList_Destroy(m_hImages);
}

HTREEITEM SubprojectTreeDialog::InsertItem(HTREEITEM parent, HTREEITEM after,
                                           const std::string& text, const std::string& path) {
  TVINSERTSTRUCTA insert = {};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  insert.item.pszText = const_cast<char*>(text.c_str());
  insert.item.iImage = kClosedFolder;
  insert.item.iSelectedImage = kClosedFolder;
  // The tree copies the label but stores only the pointer to the path, so the path needs its own
  // heap copy. Once the insert succeeds, ReleaseBelow is what frees it; after a failed insert it
  // is deleted here.
  std::string* owned = new std::string(path);
  insert.item.lParam = reinterpret_cast<LPARAM>(owned);
  auto item = reinterpret_cast<HTREEITEM>(
      SendMessageA(Tree(), TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
  if (!item) {
    delete owned;
    return nullptr;
  }
  ++s_nLivePaths;
  return item;
}

void SubprojectTreeDialog::AddChildren(ScmSubproject* subproject, HTREEITEM item,
                                       const std::string& path) {
  for (ScmSubproject* child = subproject->FirstChildSubproject(); child;
       child = subproject->NextChildSubproject()) {
    std::string name = child->EntityName();
    // Under the top item "Proj", a child "Sub" gets "Proj!Sub" and its child "X" gets
    // "Proj!Sub!X".
    std::string childPath = path.empty() ? name : path + "!" + name;
    HTREEITEM childItem = InsertItem(item, TVI_LAST, name, childPath);
    // A child that could not be inserted is skipped together with its whole subtree, as there is
    // no item to hang it on.
    if (!childItem)
      continue;
    // Only remembered here; the selection is made after the whole tree has been built.
    if (childPath == m_strSelectedPath)
      m_hItemToSelect = childItem;
    // The child's own walk over its children leaves this walk where it was:
    // each subproject keeps its own place.
    AddChildren(child, childItem, childPath);
  }
}

bool SubprojectTreeDialog::OnInitDialog() {
  fw::Dialog::OnInitDialog();
  ScmSubproject* root = m_pDadorer->RootSubproject();
  if (m_strSelectedPath.empty() && root)
    m_strSelectedPath = root->EntityName();

  m_hImages = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 3, 5);
  for (UINT id : {IDB_FOLDER_CLOSED, IDB_FOLDER_OPEN, IDB_FILE}) {
    HBITMAP bitmap = LoadBitmapA(fw::ResourceInstance(), MAKEINTRESOURCEA(id));
    if (bitmap) {
      // The image list keeps its own copy of the pixels, so the bitmap can be deleted straight
      // away.
      ImageList_AddMasked(m_hImages, bitmap, kMaskColour);
      DeleteObject(bitmap);
    }
  }
  SendMessageA(Tree(), TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(m_hImages));

  std::string projectName = m_pDadorer->EntityName();
  HTREEITEM top = InsertItem(TVI_ROOT, TVI_SORT, projectName, projectName);
  // Must be cleared before AddChildren, which sets it when a path equals m_strSelectedPath.
  m_hItemToSelect = nullptr;
  if (top && root)
    AddChildren(root, top, projectName);

  if (m_hItemToSelect) {
    SendMessageA(Tree(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(m_hItemToSelect));
    SendMessageA(Tree(), TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(m_hItemToSelect));
    // When no child matches the wanted path, the top item is expanded instead and no selection is
    // made here.
    ExpandItem(m_hItemToSelect);
  } else if (top) {
    ExpandItem(top);
  }
  return true;
}

void SubprojectTreeDialog::ExpandItem(HTREEITEM item) {
  // Expanding from here sends no notification; the picture follows as it
  // does when the user expands the item.
  SetFolderImage(item, kOpenFolder);
  SendMessageA(Tree(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
}

// Reads the current picture first and changes it only when it is one of the two folder pictures.
// Both the normal and the selected image are set, so the item looks the same whether or not it is
// selected.
void SubprojectTreeDialog::SetFolderImage(HTREEITEM item, int image) {
  TVITEMA data = {};
  data.mask = TVIF_IMAGE | TVIF_HANDLE;
  data.hItem = item;
  if (!SendMessageA(Tree(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data)))
    return;
  if (data.iImage != kClosedFolder && data.iImage != kOpenFolder)
    return;
  data.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
  data.iImage = image;
  data.iSelectedImage = image;
  SendMessageA(Tree(), TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&data));
}

// Gives the item's own string, not a copy; the caller may free it only after clearing the item's
// pointer. Null means the item could not be read or its string has been released.
std::string* SubprojectTreeDialog::PathOf(HWND tree, HTREEITEM item) {
  TVITEMA data = {};
  data.mask = TVIF_PARAM | TVIF_HANDLE;
  data.hItem = item;
  if (!SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data)))
    return nullptr;
  return reinterpret_cast<std::string*>(data.lParam);
}

// Goes through the item and its following siblings, handling the children of each before the item
// itself; a null item ends the recursion. The tree items stay in place, so the step to the next
// sibling still works after the string is freed.
void SubprojectTreeDialog::ReleaseBelow(HTREEITEM item) {
  HWND tree = Tree();
  for (; item; item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                               reinterpret_cast<LPARAM>(item)))) {
    ReleaseBelow(reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))));
    if (std::string* path = PathOf(tree, item)) {
      // The item forgets its text before it is freed, so nothing can reach
      // it again.
      TVITEMA data = {};
      data.mask = TVIF_PARAM | TVIF_HANDLE;
      data.hItem = item;
      data.lParam = 0;
      SendMessageA(tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&data));
      delete path;
      --s_nLivePaths;
    }
  }
}

void SubprojectTreeDialog::ReleaseItemPaths() {
  if (m_bItemsReleased)
    return;
  // OK, Cancel and destruction all come through here, and the first one does the work. The flag is
  // set before the walk so that OnSelectionChanged stops reading item strings from then on.
  m_bItemsReleased = true;
  ReleaseBelow(reinterpret_cast<HTREEITEM>(SendMessageA(Tree(), TVM_GETNEXTITEM, TVGN_ROOT, 0)));
}

void SubprojectTreeDialog::OnOK() {
  std::string name = SlashedSegmentName(m_strSelectedPath);
  // With a slash in the path the dialog stays open and the strings stay attached, so the user can
  // choose again: "Proj!a/b" is reported as "a/b". Releasing the strings does not affect
  // m_strSelectedPath, which is a separate copy.
  if (m_strSelectedPath.find('/') == std::string::npos) {
    ReleaseItemPaths();
    EndDialog(IDOK);
    return;
  }
  fw::PlainBox(fw::FormatResource(IDS_SUBPROJECT_SLASH, name.c_str()));
}

void SubprojectTreeDialog::OnCancel() {
  ReleaseItemPaths();
  EndDialog(IDCANCEL);
}

void SubprojectTreeDialog::OnDestroy() {
  // However the dialog went (also when it was ended from outside), the
  // texts go with it.
  ReleaseItemPaths();
  fw::Dialog::OnDestroy();
}

void SubprojectTreeDialog::OnExpanding(const NMTREEVIEWA& change) {
  // The action is tested by bits because flags can be combined: TVE_COLLAPSERESET comes together
  // with TVE_COLLAPSE.
  if (change.action & TVE_EXPAND)
    SetFolderImage(change.itemNew.hItem, kOpenFolder);
  else if (change.action & TVE_COLLAPSE)
    SetFolderImage(change.itemNew.hItem, kClosedFolder);
}

void SubprojectTreeDialog::OnSelectionChanged(const NMTREEVIEWA& change) {
  // Once released, the items hold no text any more (and the dialog's
  // answer is settled).
  if (m_bItemsReleased)
    return;
  std::string* path = change.itemNew.hItem ? PathOf(Tree(), change.itemNew.hItem) : nullptr;
  // Copied, so the answer outlives the item's string. With no item selected the path becomes
  // empty, which OnOK accepts.
  m_strSelectedPath = path ? *path : std::string();
}

bool SubprojectTreeDialog::OnNotify(int id, NMHDR* header, LRESULT& result) {
  // The id is checked before the cast because other controls send different structures behind the
  // same header.
  if (id != IDC_SUBPROJECT_TREE)
    return false;
  // NMTREEVIEWA and NMTREEVIEWW agree in everything read here.
  const auto& change = *reinterpret_cast<const NMTREEVIEWA*>(header);
  // The tree may send either the ANSI or the Unicode code, so both are accepted.
  switch (header->code) {
    case TVN_ITEMEXPANDINGA:
    case TVN_ITEMEXPANDINGW:
      OnExpanding(change);
      result = FALSE;  // let it expand or collapse
      return true;
    case TVN_SELCHANGEDA:
    case TVN_SELCHANGEDW:
      OnSelectionChanged(change);
      result = 0;
      return true;
    default:
      return false;
  }
}
