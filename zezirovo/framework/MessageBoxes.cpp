/*
 * Funnels the box helpers through one AppMessageBox, which finds caption and owner at the moment
 * of the call, blocks until the user answers, and then restores a wait cursor. The text-id form
 * loads its string first and takes the same path.
 */
#include "framework/MessageBoxes.h"

#include "framework/Resources.h"
#include "framework/WaitCursor.h"

namespace fw {

namespace {
// Used only when the resource module lacks the title string, so that a box
// never goes out without a caption.
const char kFallbackTitle[] = "Corvid Workstation Professional 2.1";
}  // namespace

std::string AppTitle() {
  std::string title;
  if (TryLoadString(kAppTitleId, title) && !title.empty())
    return title;
  return kFallbackTitle;
}

HWND MessageBoxOwner() {
  HWND active = GetActiveWindow();
  if (!active)
    return nullptr;
  HWND root = GetAncestor(active, GA_ROOT);
  return root ? root : active;
}

int AppMessageBox(const std::string& text, UINT flags) {
  std::string title = AppTitle();
  int result = MessageBoxA(MessageBoxOwner(), text.c_str(), title.c_str(), flags);
  WaitCursor::RestoreIfActive();
  return result;
}

int AppMessageBox(UINT textId, UINT flags) {
  return AppMessageBox(LoadString(textId), flags);
}

int PlainBox(const std::string& text) {
  return AppMessageBox(text, MB_OK);
}
int WarningBox(const std::string& text) {
  return AppMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}
int StopBox(const std::string& text) {
  return AppMessageBox(text, MB_OK | MB_ICONSTOP);
}
int InformationBox(const std::string& text) {
  return AppMessageBox(text, MB_OK | MB_ICONINFORMATION);
}

int QuestionBox(const std::string& text, UINT buttons) {
  // Icon bits passed by the caller are cleared first, because two icon values combined would form
  // a different one. MB_YESNO | MB_ICONSTOP, 0x14, becomes 0x04 and then 0x24; default-button bits
  // survive.
  return AppMessageBox(text, (buttons & ~MB_ICONMASK) | MB_ICONQUESTION);
}

}  // namespace fw
